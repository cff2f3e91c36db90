// capture_ui_bench: the interactive capture in the running program under
// its own 1920 x 1080 Xvfb and openbox (the UI tests' fixture), beside a peer
// on the same display.
//
// The capture hotkey (Alt+Shift+S, pressed through XTest) until the capture
// window is mapped over the screen (seen as an X MapNotify) and until the
// page has painted the frozen frame (two animation frames after the frame's
// canvas joined the page, timed by the page's wall clock). Goal: frame
// painted p95 < 250 ms. Peer: Debian's `flameshot gui`, from its start until
// its overlay is mapped over the screen (flameshot grabs the screen before
// it shows the overlay, so its map is its frame). The screen shows a busy
// picture meanwhile (screen_pattern_client).
//
//   build/bench/capture_ui_bench            20 captures and flameshot runs
//   build/bench/capture_ui_bench --smoke    2 of each (part of the tests)
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/program.hpp"
#include "support/screen_pattern.hpp"

namespace {

using mq::records::Value;
using mq::testing::Program;
using mq::testing::X11Display;
using namespace std::chrono_literals;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr double kCaptureGoalMs = 250;

// Thrown, not exited: the program and its display are ended by their
// owners' destructors as the error leaves main.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Wall-clock milliseconds, the clock the pages' Date.now() reads.
double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // a window gone before it was looked at

// A connection of its own to the display that watches the root's children:
// the moment a window covering the whole screen is mapped (or a mapped one
// is moved over it), and keys pressed through XTest.
class ScreenWatch {
 public:
  ScreenWatch() : display_(XOpenDisplay(nullptr)) {
    if (!display_) fail("cannot open the display");
    XSetErrorHandler(ignore_x_errors);
    root_ = DefaultRootWindow(display_);
    XSelectInput(display_, root_, SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~ScreenWatch() { XCloseDisplay(display_); }
  ScreenWatch(const ScreenWatch&) = delete;
  ScreenWatch& operator=(const ScreenWatch&) = delete;

  // Forgets what happened so far: only later maps count.
  void arm() {
    XSync(display_, False);
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }

  // Presses and releases the keys in order (modifiers first), at once.
  void press(const std::vector<KeySym>& keys) {
    for (const KeySym key : keys) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), True, CurrentTime);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *key), False, CurrentTime);
    }
    XFlush(display_);
  }

  // The wall time at which a window covering the screen was mapped since
  // arm(); throws after `limit`.
  double wait_for_cover(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        const double at = wall_ms();
        Window window = 0;
        if (event.type == MapNotify) window = event.xmap.window;
        if (event.type == ConfigureNotify) window = event.xconfigure.window;
        if (window != 0 && covers_screen(window)) return at;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) fail("no window came over the screen");
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

 private:
  bool covers_screen(Window window) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, window, &a)) return false;
    return a.map_state == IsViewable && a.x <= 0 && a.y <= 0 && a.x + a.width >= kScreenWidth &&
           a.y + a.height >= kScreenHeight;
  }

  Display* display_;
  Window root_;
};

// Runs in the capture page before the hotkey: resolves, as the page's wall
// time, two animation frames after a new frame canvas joined the page (the
// frame after the one that painted it has begun); fails after arguments[0] ms.
constexpr const char* kArmFramePainted = R"(
if (!document.querySelector('[data-testid="capture-page"]')) throw new Error("the capture page is not rendered");
const old = document.querySelector(".mq-capture-background canvas");
window.__mqFramePainted = new Promise((resolve, reject) => {
  setTimeout(() => reject(new Error("no new frame painted in time")), arguments[0]);
  const observer = new MutationObserver(() => {
    const canvas = document.querySelector(".mq-capture-background canvas");
    if (!canvas || canvas === old) return;
    observer.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(Date.now())));
  });
  observer.observe(document.documentElement, { childList: true, subtree: true });
});
)";

struct CaptureTimes {
  std::vector<double> mapped_ms;
  std::vector<double> painted_ms;
};

void report(const char* what, const std::vector<double>& samples, const char* goal) {
  std::printf("  %-52s p50 %6.1f ms  p95 %6.1f ms  max %6.1f ms  (n %zu)%s\n", what, percentile(samples, 0.5),
              percentile(samples, 0.95), *std::max_element(samples.begin(), samples.end()), samples.size(), goal);
}

// Presses the hotkey and waits for the capture window and its frame, each
// within `limit`; then ends the capture. The times since the press.
struct Capture {
  double mapped_ms = 0;
  double painted_ms = 0;
};
Capture capture_once(Program& program, ScreenWatch& watch, std::chrono::milliseconds limit) {
  program.in_window("capture");
  program.driver().execute(kArmFramePainted, Value::array({static_cast<double>(limit.count())}));
  watch.arm();
  const double pressed = wall_ms();
  watch.press({XK_Alt_L, XK_Shift_L, XK_s});
  Capture times;
  std::string failure;
  try {
    times.mapped_ms = watch.wait_for_cover(limit) - pressed;
    times.painted_ms = program.driver()
                           .execute("if (!window.__mqFramePainted) throw new Error('the capture page reloaded');"
                                    "return window.__mqFramePainted")
                           .get<double>() -
                       pressed;
  } catch (const std::exception& error) {
    failure = error.what();
  }
  program.in_window("main");
  const Value closed = program.call("close_capture_window", {{"restore", false}});
  if (!closed.at("ok").get<bool>()) fail("close_capture_window: " + closed.dump());
  if (!X11Display::wait_until(
          [&] { return program.call("plugin:window|is_visible", {{"label", "capture"}}).at("value") == false; })) {
    fail("the capture window stayed on screen");
  }
  if (!failure.empty()) fail(failure);
  return times;
}

CaptureTimes program_captures(Program& program, ScreenWatch& watch, int captures) {
  if (!program.wait_for_window("capture", 60s)) fail("the capture window was never pre-heated");
  program.in_window("capture");
  if (!X11Display::wait_until(
          [&] { return program.driver().execute("return !!document.querySelector('[data-testid=\"capture-page\"]')") == true; },
          60s)) {
    fail("the capture page never rendered");
  }
  // A first capture, not counted, once the program has settled: just after
  // start its pages may still be taking their hotkey and event listeners.
  for (int attempt = 1;; ++attempt) {
    try {
      capture_once(program, watch, 5s);
      break;
    } catch (const std::exception& error) {
      std::printf("first capture, attempt %d: %s\n", attempt, error.what());
      if (attempt == 5) throw;
    }
  }
  CaptureTimes times;
  for (int i = 0; i < captures; ++i) {
    const Capture capture = capture_once(program, watch, 10s);
    times.mapped_ms.push_back(capture.mapped_ms);
    times.painted_ms.push_back(capture.painted_ms);
  }
  return times;
}

// One run more than `runs`: the first reads flameshot from disk.
std::vector<double> flameshot_runs(Program& program, ScreenWatch& watch, int runs) {
  std::vector<double> times;
  for (int i = 0; i <= runs; ++i) {
    watch.arm();
    const double started = wall_ms();
    const pid_t flameshot = program.display().spawn({"flameshot", "gui"});
    const double mapped = watch.wait_for_cover(20s);
    program.display().stop(flameshot);
    if (i > 0) times.push_back(mapped - started);
  }
  return times;
}

int measure(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int captures = smoke ? 2 : 20;

  Program program({.binary = MQ_APP,
                   .name = "mq-capture-ui-bench",
                   .width = kScreenWidth,
                   .height = kScreenHeight,
                   .env = {{"LANG", "C.UTF-8"}, {"LANGUAGE", "en"}}});
  mq::testing::PatternWindow pattern = mq::testing::show_pattern(
      program.display(), {"--override", "--geometry", fmt::format("{}x{}+0+0", kScreenWidth, kScreenHeight)});
  ScreenWatch watch;
  const CaptureTimes ours = program_captures(program, watch, captures);
  const std::vector<double> flameshot = flameshot_runs(program, watch, captures);
  program.display().stop(pattern.pid);

  std::printf("capture hotkey to frame on a %d x %d screen, %d captures:\n", kScreenWidth, kScreenHeight, captures);
  report("program: hotkey to capture window mapped", ours.mapped_ms, "");
  report("program: hotkey to frozen frame painted", ours.painted_ms,
         percentile(ours.painted_ms, 0.95) < kCaptureGoalMs ? "  goal p95 < 250 ms: met" : "  goal p95 < 250 ms: NOT met");
  report("flameshot gui: start to overlay mapped", flameshot, "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return measure(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "capture_ui_bench: %s\n", error.what());
    return 1;
  }
}
