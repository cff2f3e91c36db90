// The interactive capture in the running program under Xvfb and openbox, at
// GDK window scales 1 and 2: a 2560 x 800 screen split by xrandr into
// "left" and the primary "right", covered by a test client's known pattern.
// The capture hotkey lays the capture window over the monitor under the
// pointer; a page sees the reset and both frame announcements; a quick copy
// of the frozen screen reaches the clipboard as a PNG (read by xclip) and
// the history; pins keep their aspect ratio and close; an editor opens on
// the capture's monitor. Commands are driven from the main page.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "imaging/decode.hpp"
#include "support/program.hpp"
#include "support/screen_pattern.hpp"

namespace mq::testing {
namespace {

namespace fs = std::filesystem;
using records::Value;

// The desktop at GDK window scale `Scale`: the program's logical pixels are
// physical / Scale, the screen and its pattern stay the same.
template <int Scale>
class CaptureDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Program::Options options{.binary = MQ_APP, .name = "mq-capture-ui", .width = 2560, .height = 800};
    if (Scale != 1) options.env = {{"GDK_SCALE", std::to_string(Scale)}};
    program_ = new Program(std::move(options));
    set_monitor(program_->display(), "left", 1280, 800, 0, 0, "screen");
    set_monitor(program_->display(), "*right", 1280, 800, 1280, 0);
    pattern_ = show_pattern(program_->display(), {"--override", "--geometry", "2560x800+0+0"});
  }
  static void TearDownTestSuite() {
    stop_pattern();
    delete program_;
    program_ = nullptr;
  }

  static void stop_pattern() {
    if (pattern_.pid <= 0) return;
    ::kill(pattern_.pid, SIGTERM);
    ::waitpid(pattern_.pid, nullptr, 0);
    pattern_.pid = -1;
  }

  static X11Display& display() { return program_->display(); }
  static Value call(const std::string& command, Value args = Value::object()) {
    return program_->call(command, std::move(args));
  }
  static Value ok(Value value) { return Program::ok(std::move(value)); }
  static fs::path captures() { return program_->home() / ".local/share/com.mirabelquill.pro/captures"; }

  // A window's size and its top-left corner on the root, from xwininfo,
  // as "WxH+X+Y".
  static std::string geometry_of(const std::string& id) {
    const std::string info = display().output_of({"xwininfo", "-id", id});
    const auto number = [&info](const std::string& label) {
      const auto at = info.find(label);
      return at == std::string::npos ? std::string("?") : std::to_string(std::stol(info.substr(at + label.size())));
    };
    return number("Width: ") + "x" + number("Height: ") + "+" + number("Absolute upper-left X: ") + "+" +
           number("Absolute upper-left Y: ");
  }

  // The geometry of the visible window titled `title`; empty while there is
  // none.
  static std::string visible_geometry(const std::string& title) {
    try {
      const std::string id =
          display().output_of({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
      return geometry_of(id.substr(0, id.find('\n')));
    } catch (const std::exception&) {
      return "";
    }
  }

  // The program's visible top-level window whose geometry begins with
  // `geometry`, as an id; empty while there is none.
  static std::string window_with_geometry(const std::string& geometry) {
    try {
      const std::string ids = display().output_of(
          {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program_->pid()), "--name", ".*"});
      std::size_t at = 0;
      while (at < ids.size()) {
        const std::size_t end = ids.find('\n', at);
        const std::string id = ids.substr(at, end - at);
        at = end == std::string::npos ? ids.size() : end + 1;
        // The managed client itself (the window manager's WM_STATE on it),
        // not a child of the same size.
        if (geometry_of(id).starts_with(geometry) &&
            display().output_of({"xprop", "-id", id, "WM_STATE"}).find("window state:") != std::string::npos) {
          return id;
        }
      }
    } catch (const std::exception&) {
    }
    return "";
  }

  // The capture hotkey over the right monitor, then a quick copy of the
  // physical rectangle (100, 50, 300, 200) of it after the screen changed.
  static void hotkey_then_quick_copy() {
    program_->in_window("main");
    // The pre-heated window is there, hidden, and showing it does nothing yet.
    ASSERT_TRUE(program_->wait_for_window("capture"));
    EXPECT_EQ(call("show_capture_window"), ok(nullptr));
    EXPECT_EQ(visible_geometry("Screenshot"), "");
    program_->in_window("main");
    program_->driver().execute(
        "window.__captureEvents = [];"
        "window.__MQ_NATIVE__.subscribe((e, p) => {"
        "  if (e.startsWith('capture')) window.__captureEvents.push({event: e, payload: p});"
        "});"
        // The shell hands a page only the events it says it listens to.
        "window.__MQ_NATIVE__.listen('capture-reset');"
        "window.__MQ_NATIVE__.listen('capture-background-ready');");

    ASSERT_EQ(display().run({"xdotool", "mousemove", "2000", "400"}), 0);
    ASSERT_EQ(display().run({"xdotool", "key", "alt+shift+s"}), 0);
    std::string geometry;
    ASSERT_TRUE(X11Display::wait_until([&] { return (geometry = visible_geometry("Screenshot")) == "1280x800+1280+0"; }))
        << geometry;
    std::string focused;
    EXPECT_TRUE(X11Display::wait_until([&] {
      focused = display().output_of({"xdotool", "getwindowfocus", "getwindowname"});
      return focused == "Screenshot\n";
    })) << focused;

    Value events;
    ASSERT_TRUE(X11Display::wait_until([&] {
      events = program_->driver().execute("return window.__captureEvents");
      return events.size() >= 3;
    })) << events;
    // The capture page's own show request may repeat the LZ4 announcement
    // (for a page that loaded late); nothing else follows.
    ASSERT_LE(events.size(), 4u) << events;
    if (events.size() == 4) {
      EXPECT_EQ(events[3], events[2]);
    }
    EXPECT_EQ(events[0].at("event"), "capture-reset");
    EXPECT_EQ(events[0].at("payload"), Value(nullptr));
    const Value raw = events[1].at("payload");
    const Value lz4 = events[2].at("payload");
    EXPECT_EQ(raw.at("format"), "raw");
    EXPECT_EQ(raw.at("temp"), true);
    EXPECT_EQ(raw.at("logicalWidth"), 1280.0 / Scale);
    EXPECT_EQ(raw.at("scale"), static_cast<double>(Scale));
    EXPECT_EQ(lz4.at("format"), "lz4");
    EXPECT_FALSE(lz4.contains("temp"));
    const fs::path lz4_file = lz4.at("path").get<std::string>();
    EXPECT_EQ(lz4_file.parent_path(), captures());
    // The raw frame stays readable while the capture lasts (the page may fetch it late).
    const fs::path raw_file = raw.at("path").get<std::string>();
    EXPECT_TRUE(fs::exists(raw_file));
    EXPECT_TRUE(fs::exists(lz4_file));
    program_->in_window("capture");
    program_->screenshot(MQ_TEST_OUTPUT_DIR, "capture_window");

    // The screen changes; the copy still shows what was frozen.
    stop_pattern();
    program_->in_window("main");
    ASSERT_EQ(call("quick_capture_copy",
                   {{"region", {{"x", 100 / Scale}, {"y", 50 / Scale}, {"width", 300 / Scale}, {"height", 200 / Scale}}}}),
              ok(nullptr));
    ASSERT_TRUE(X11Display::wait_until([&] {
      try {
        return display().output_of({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"}).find("image/png") !=
               std::string::npos;
      } catch (const std::exception&) {
        return false;
      }
    }));
    const std::string png = display().output_of({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"});
    const auto copied = imaging::decode_image({reinterpret_cast<const unsigned char*>(png.data()), png.size()});
    ASSERT_TRUE(copied) << copied.error();
    ASSERT_EQ(copied->width, 300u);
    ASSERT_EQ(copied->height, 200u);
    const std::size_t channels = imaging::bytes_per_pixel(copied->format);
    int wrong = 0;
    for (std::uint32_t y = 0; y < 200; ++y) {
      for (std::uint32_t x = 0; x < 300; ++x) {
        const unsigned char* p = copied->pixels.data() + (std::size_t{y} * 300 + x) * channels;
        const Rgb8 expected = pattern_at(1280 + 100 + x, 50 + y);
        wrong += p[0] != expected.red || p[1] != expected.green || p[2] != expected.blue;
      }
    }
    EXPECT_EQ(wrong, 0);

    ASSERT_TRUE(X11Display::wait_until([&] { return !program_->wait_for_window("capture", std::chrono::milliseconds(0)); }));
    EXPECT_FALSE(fs::exists(raw_file));  // gone with the capture
    program_->in_window("main");
    // The quick copy's own entry; the clipboard window's listener may add
    // its own record of the same picture beside it.
    Value history;
    std::vector<Value> ours;
    ASSERT_TRUE(X11Display::wait_until([&] {
      history = call("get_clipboard_history", {{"limit", 10}}).at("value");
      ours.clear();
      for (std::size_t i = 0; i < history.size(); ++i) {
        if (history[i].at("id").get<std::string>().starts_with("clip_")) ours.push_back(history[i]);
      }
      return !ours.empty();
    })) << history;
    ASSERT_EQ(ours.size(), 1u) << history;
    EXPECT_EQ(ours[0].at("search"), "screenshot 300x200");
    EXPECT_EQ(ours[0].at("x"), 100 / Scale);
    const fs::path saved = ours[0].at("path").get<std::string>();
    EXPECT_TRUE(saved.filename().string().starts_with("quick_")) << saved;
    EXPECT_TRUE(fs::exists(saved));
  }

  static inline Program* program_ = nullptr;
  static inline PatternWindow pattern_;
};

using CaptureUi = CaptureDesktop<1>;
using CaptureUiAtScale2 = CaptureDesktop<2>;

TEST_F(CaptureUi, TheHotkeyFreezesTheMonitorUnderThePointerAndAQuickCopyTakesTheFrozenRegion) {
  hotkey_then_quick_copy();
}

// The window is half as large in logical pixels, the crop twice the region.
TEST_F(CaptureUiAtScale2, TheHotkeyFreezesTheMonitorUnderThePointerAndAQuickCopyTakesTheFrozenRegion) {
  hotkey_then_quick_copy();
}

TEST_F(CaptureUi, APinKeepsItsAspectRatioAndClosesAndAnEditorOpensCentred) {
  program_->in_window("main");
  ASSERT_EQ(call("create_pin_window", {{"imagePath", "/tmp/pinned shot.png"}, {"width", 400}, {"height", 200}}),
            ok("pin_1"));
  ASSERT_TRUE(program_->wait_for_window("pin_1"));
  // No session since the quick copy: centred on the primary monitor.
  std::string pin;
  ASSERT_TRUE(X11Display::wait_until([&] { return !(pin = window_with_geometry("400x200+1720+300")).empty(); }));
  std::string state;
  EXPECT_TRUE(X11Display::wait_until([&] {
    try {
      state = display().output_of({"xprop", "-id", pin, "_NET_WM_STATE", "_MOTIF_WM_HINTS"});
    } catch (const std::exception& e) {
      state = e.what();
    }
    return state.find("_NET_WM_STATE_ABOVE") != std::string::npos;
  })) << pin << ": " << state;
  program_->in_window("pin_1");
  EXPECT_EQ(program_->driver().execute("return location.hash"),
            "#/pin?id=1&path=%2Ftmp%2Fpinned%20shot.png&width=400&height=200&x=0&y=0");
  program_->screenshot(MQ_TEST_OUTPUT_DIR, "pin_window");

  // The user makes it 600 x 600: the height follows the picture's 2:1.
  ASSERT_EQ(display().run({"xdotool", "windowsize", pin, "600", "600"}), 0);
  std::string geometry;
  EXPECT_TRUE(X11Display::wait_until([&] {
    geometry = display().output_of({"xwininfo", "-id", pin});
    return geometry.find("Width: 600\n") != std::string::npos && geometry.find("Height: 300\n") != std::string::npos;
  })) << geometry;

  program_->in_window("main");
  EXPECT_EQ(call("close_pin_window", {{"label", "pin_1"}}), ok(nullptr));
  EXPECT_TRUE(X11Display::wait_until([&] { return window_with_geometry("600x300").empty(); }));
  EXPECT_EQ(call("close_pin_window", {{"label", "pin_1"}}), ok(nullptr));

  // An editor on a full-screen capture, on the capture's monitor (the
  // window manager fits its 1312 x 832 into the 800 pixels high screen).
  const Value shot = call("capture_fullscreen").at("value");
  ASSERT_EQ(shot.at("width"), 1280);
  const Value editor = call("create_editor_window", {{"imagePath", shot.at("path")},
                                                     {"width", shot.at("width")},
                                                     {"height", shot.at("height")}});
  ASSERT_EQ(editor, ok("editor_1"));
  std::string placed;
  ASSERT_TRUE(X11Display::wait_until([&] { return !(placed = visible_geometry("Screenshot Editor")).empty(); }));
  const int left = std::stoi(placed.substr(placed.find('+') + 1));
  EXPECT_TRUE(left >= 1280 - 16 && left < 1400) << placed;
  EXPECT_EQ(call("close_editor_window", {{"label", "editor_1"}}), ok(nullptr));
  EXPECT_TRUE(X11Display::wait_until([&] { return visible_geometry("Screenshot Editor").empty(); }));
}

}  // namespace
}  // namespace mq::testing
