// capture_ui_bench: the interactive capture and the image editor in the
// running program under its own 1920 x 1080 Xvfb and openbox (the UI tests'
// fixture), each beside a peer.
//
// 1. The capture hotkey (Alt+Shift+S, pressed through XTest) until the
//    capture window is mapped over the screen (seen as an X MapNotify) and
//    until the page has painted the frozen frame (two animation frames after
//    the frame's canvas joined the page, timed by the page's wall clock).
//    Goal: frame painted p95 < 250 ms. Peer: Debian's `flameshot gui`, from
//    its start until its overlay is mapped over the screen (flameshot grabs
//    the screen before it shows the overlay, so its map is its frame). The
//    screen shows a busy picture meanwhile (screen_pattern_client).
// 2. The image editor on a 1280 x 720 picture with 200 rectangles drawn
//    through the canvas's mouse handlers, one of them dragged for 2 s, one
//    move per frame: the gaps between animation frames. Goal: p95 <= 16.7 ms
//    (60 frames a second). Peer: the same page built, in Debian's headless
//    Chromium over the fake back end, at the program's window size, measured
//    by the same script (drag.js, chromium.mjs).
//
//   build/bench/capture_ui_bench            20 captures and flameshot runs, a 2 s drag
//   build/bench/capture_ui_bench --smoke    2 of each, 20 rectangles and a short drag (part of the tests)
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
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/png.hpp"
#include "support/program.hpp"
#include "support/screen_pattern.hpp"

namespace {

namespace fs = std::filesystem;
using mq::records::Value;
using mq::testing::Program;
using mq::testing::X11Display;
using namespace std::chrono_literals;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr double kCaptureGoalMs = 250;
constexpr double kFrameGoalMs = 16.7;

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

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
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
  // arm(); none within `limit`.
  std::optional<double> wait_for_cover(std::chrono::milliseconds limit) {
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
      if (left <= 0ms) return std::nullopt;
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
  int missed_presses = 0;
};

void report(const char* what, const std::vector<double>& samples, const char* goal) {
  std::printf("  %-52s p50 %6.1f ms  p95 %6.1f ms  max %6.1f ms  (n %zu)%s\n", what, percentile(samples, 0.5),
              percentile(samples, 0.95), *std::max_element(samples.begin(), samples.end()), samples.size(), goal);
}

// Presses the hotkey and waits for the capture window and its frame, each
// within `limit`; then ends the capture. The times since the press. A press
// the program never answered within 2 s (seen right after the previous
// capture ended, on a busy machine) is counted in `missed` and made again,
// timed from the new press.
struct Capture {
  double mapped_ms = 0;
  double painted_ms = 0;
};
Capture capture_once(Program& program, ScreenWatch& watch, std::chrono::milliseconds limit, int& missed) {
  program.in_window("capture");
  program.driver().execute(kArmFramePainted, Value::array({static_cast<double>((limit + 4s).count())}));
  double pressed = 0;
  std::optional<double> mapped;
  for (int press = 1; press <= 3 && !mapped; ++press) {
    if (press > 1) ++missed;
    watch.arm();
    pressed = wall_ms();
    watch.press({XK_Alt_L, XK_Shift_L, XK_s});
    mapped = watch.wait_for_cover(press < 3 ? std::chrono::milliseconds(2s) : limit);
  }
  Capture times;
  std::string failure;
  try {
    if (!mapped) fail("no window came over the screen after three presses of the hotkey");
    times.mapped_ms = *mapped - pressed;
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
      int missed = 0;
      capture_once(program, watch, 5s, missed);
      break;
    } catch (const std::exception& error) {
      std::printf("first capture, attempt %d: %s\n", attempt, error.what());
      if (attempt == 5) throw;
    }
  }
  CaptureTimes times;
  for (int i = 0; i < captures; ++i) {
    const Capture capture = capture_once(program, watch, 10s, times.missed_presses);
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
    const std::optional<double> mapped = watch.wait_for_cover(20s);
    program.display().stop(flameshot);
    if (!mapped) fail("flameshot's overlay never came over the screen");
    if (i > 0) times.push_back(*mapped - started);
  }
  return times;
}

// A 1280 x 720 picture with some detail: bands of colour under a grid.
fs::path write_picture(const fs::path& folder) {
  constexpr std::uint32_t kWidth = 1280, kHeight = 720;
  std::vector<unsigned char> pixels(std::size_t{kWidth} * kHeight * 4);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      unsigned char* p = pixels.data() + (std::size_t{y} * kWidth + x) * 4;
      const bool grid = x % 40 == 0 || y % 40 == 0;
      p[0] = grid ? 40 : static_cast<unsigned char>(x * 255 / kWidth);
      p[1] = grid ? 40 : static_cast<unsigned char>(y * 255 / kHeight);
      p[2] = grid ? 40 : static_cast<unsigned char>(((x / 160) + (y / 90)) % 2 ? 200 : 90);
      p[3] = 255;
    }
  }
  const auto png = mq::imaging::encode_png({kWidth, kHeight, mq::imaging::PixelFormat::Rgba8, std::size_t{kWidth} * 4, pixels.data()});
  if (!png) fail("cannot encode the picture: " + png.error());
  const fs::path path = folder / "editor-bench.png";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  return path;
}

struct DragResult {
  int redrawn = 0;
  std::vector<double> frames;
  std::vector<double> idle;
  int width = 0;
  int height = 0;
};

DragResult check_drag(const Value& answer, int annotations, const char* where) {
  if (answer.at("annotations").get<int>() != annotations) {
    fail(fmt::format("{}: {} rectangles drawn instead of {}", where, answer.at("annotations").dump(), annotations));
  }
  if (!answer.at("moved").get<bool>()) fail(std::string(where) + ": the dragged rectangle never moved");
  DragResult result;
  for (const auto& gap : answer.at("frames")) result.frames.push_back(gap.get<double>());
  for (const auto& gap : answer.at("idle")) result.idle.push_back(gap.get<double>());
  result.redrawn = answer.at("redrawn").get<int>();
  if (result.frames.size() < 3) fail(std::string(where) + ": too few frames during the drag: " + answer.at("frames").dump());
  return result;
}

DragResult program_drag(Program& program, const fs::path& picture, int annotations, double drag_ms) {
  program.in_window("main");
  const Value made = program.call(
      "create_editor_window", {{"imagePath", picture.string()}, {"width", 1280}, {"height", 720}, {"x", 100}, {"y", 100}});
  if (!made.at("ok").get<bool>()) fail("create_editor_window: " + made.dump());
  const std::string label = made.at("value").get<std::string>();
  if (!program.wait_for_window(label, 60s)) fail("the editor window never loaded");
  program.in_window(label);
  auto& driver = program.driver();
  driver.set_script_timeout(std::chrono::minutes(2));
  const std::string measure = read_text(fs::path(MQ_BENCH_DIR) / "drag.js");
  DragResult result =
      check_drag(driver.execute(fmt::format("return ({})({}, {});", measure, annotations, drag_ms)), annotations, "the program");
  result.width = driver.execute("return window.innerWidth").get<int>();
  result.height = driver.execute("return window.innerHeight").get<int>();
  program.screenshot(MQ_BENCH_OUTPUT_DIR, "capture_ui_bench_editor");
  return result;
}

DragResult chromium_drag(const fs::path& picture, int width, int height, int annotations, double drag_ms) {
  const std::string command =
      fmt::format("cd '{}' && . frontend/scripts/ensure-node.sh >/dev/null && node bench/capture_ui_bench/chromium.mjs '{}' {} {} {} {}",
                  MQ_SOURCE_DIR, picture.string(), width, height, annotations, drag_ms);
  FILE* out = ::popen(("bash -c \"" + command + "\"").c_str(), "r");
  if (!out) fail("cannot start the Chromium measurement");
  std::string text;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
  if (::pclose(out) != 0 || text.rfind('{') == std::string::npos) fail("the Chromium measurement failed:\n" + text);
  return check_drag(Value::parse(text.substr(text.rfind('{'))), annotations, "Chromium");
}

int measure(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int captures = smoke ? 2 : 20;
  const int annotations = smoke ? 20 : 200;
  const double drag_ms = smoke ? 600 : 2000;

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
  program.display().stop(pattern.pid);  // the editor's window must not be under it

  const fs::path picture = write_picture(program.home());
  const DragResult editor = program_drag(program, picture, annotations, drag_ms);
  const DragResult peer = chromium_drag(picture, editor.width, editor.height, annotations, drag_ms);

  std::printf("capture hotkey to frame on a %d x %d screen, %d captures:\n", kScreenWidth, kScreenHeight, captures);
  report("program: hotkey to capture window mapped", ours.mapped_ms, "");
  report("program: hotkey to frozen frame painted", ours.painted_ms,
         percentile(ours.painted_ms, 0.95) < kCaptureGoalMs ? "  goal p95 < 250 ms: met" : "  goal p95 < 250 ms: NOT met");
  report("flameshot gui: start to overlay mapped", flameshot, "");
  std::printf("  hotkey presses the program missed (pressed again): %d\n", ours.missed_presses);
  std::printf("image editor, %d rectangles, one dragged for %.0f ms (%d x %d window), gaps between frames:\n",
              annotations, drag_ms, editor.width, editor.height);
  report("program (WebKitGTK)", editor.frames,
         percentile(editor.frames, 0.95) <= kFrameGoalMs ? "  goal p95 <= 16.7 ms: met" : "  goal p95 <= 16.7 ms: NOT met");
  report("same page in Chromium (fake back end)", peer.frames, "");
  report("program, before the drag (nothing changing)", editor.idle, "");
  report("Chromium, before the drag (nothing changing)", peer.idle, "");
  std::printf("  rectangles drawn again after the canvas missed them: program %d, Chromium %d\n", editor.redrawn,
              peer.redrawn);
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
