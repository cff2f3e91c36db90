// The capture pages driven like a user would, in the program under Xvfb
// (1920 x 1080) with openbox, over an xterm of one known background colour:
// the capture hotkey shows the frozen screen in the capture window, a
// 300 x 200 region is dragged with the mouse, and "Copy to Clipboard" puts
// exactly that region on the clipboard (read back as image/png by xclip),
// with a drawn rectangle composed into it; Edit opens the editor, whose Copy
// puts its canvas on the clipboard and closes it; Pin opens a pin window,
// where Ctrl+C copies the picture. Screenshots of the capture page, the
// editor and the pin are kept for looking at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/decode.hpp"
#include "support/program.hpp"

namespace mq::testing {
namespace {

using records::Value;

// The xterm's background, which fills the dragged region.
constexpr unsigned char kRed = 0x2a, kGreen = 0x7f, kBlue = 0x62;
constexpr const char* kBackground = "#2a7f62";
// The annotation colour of a fresh tool state.
constexpr unsigned char kMarkRed = 0xff, kMarkGreen = 0x4d, kMarkBlue = 0x4f;

// The region dragged every time: (600, 350) to (900, 550) on the screen.
constexpr int kLeft = 600, kTop = 350, kWidth = 300, kHeight = 200;

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t background = 0;  // pixels of the xterm's colour
  std::size_t marked = 0;      // pixels of the annotation colour
};

class CapturePageUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    program_ = new Program({.binary = MQ_APP, .name = "mq-capture-page-ui", .width = 1920, .height = 1080});
    xterm_ = program_->display().spawn(
        {"xterm", "-class", "MqCaptureBackdrop", "-bg", kBackground, "-fg", kBackground, "-geometry", "200x60+0+0"});
    display().run({"xdotool", "search", "--sync", "--class", "MqCaptureBackdrop", "windowsize", "--sync", "%@", "1920",
                   "1080"});
    display().run({"xdotool", "search", "--sync", "--class", "MqCaptureBackdrop", "windowraise", "%@"});
    display().run({"xdotool", "mousemove", "960", "540"});
    backdrop_ = window_under_pointer();
  }

  static std::string window_under_pointer() {
    const std::string where = display().output_of({"xdotool", "getmouselocation"});
    const auto at = where.find("window:");
    return at == std::string::npos ? "" : where.substr(at + 7, where.find_first_not_of("0123456789", at + 7) - at - 7);
  }
  static void TearDownTestSuite() {
    delete program_;
    program_ = nullptr;
  }

  static X11Display& display() { return program_->display(); }

  // Runs a script in the page of `label`. Switching the driver to a window
  // presents it: never used on the capture window while it is hidden.
  static Value js(const std::string& label, const std::string& script, Value args = Value::array()) {
    program_->in_window(label);
    return program_->driver().execute(script, std::move(args));
  }
  // As js(), but null while the window or its page is not there (yet, or any more).
  static Value try_js(const std::string& label, const std::string& script) {
    try {
      return js(label, script);
    } catch (const std::exception&) {
      return Value(nullptr);
    }
  }

  // The program's visible managed window of width x height, as an id; empty while there is none.
  static std::string window_sized(int width, int height) {
    try {
      const std::string ids = display().output_of(
          {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program_->pid()), "--name", ".*"});
      const std::string size = "Width: " + std::to_string(width) + "\n  Height: " + std::to_string(height) + "\n";
      std::size_t at = 0;
      while (at < ids.size()) {
        const std::size_t end = ids.find('\n', at);
        const std::string id = ids.substr(at, end - at);
        at = end == std::string::npos ? ids.size() : end + 1;
        try {
          const std::string info = display().output_of({"xwininfo", "-id", id});
          if (info.find(size) != std::string::npos &&
              display().output_of({"xprop", "-id", id, "WM_STATE"}).find("window state:") != std::string::npos) {
            return id;
          }
        } catch (const std::exception&) {
          // Gone while we looked: a window of the web view starting or ending.
        }
      }
    } catch (const std::exception&) {
    }
    return "";
  }

  // The capture hotkey over the xterm, until the capture page shows the frozen screen.
  static void start_capture() {
    // The last capture has ended: its window is hidden (the page ends it
    // after handing on the picture, which may be after the clipboard changed).
    const auto shown = [] { return display().run({"xdotool", "search", "--onlyvisible", "--name", "^Screenshot$"}) == 0; };
    // One left open by a failed test is ended with Escape.
    if (shown() && !X11Display::wait_until([&] { return !shown(); }, std::chrono::seconds(5))) {
      display().run({"xdotool", "key", "Escape"});
    }
    ASSERT_TRUE(X11Display::wait_until([&] { return !shown(); }, std::chrono::seconds(15)));
    ASSERT_EQ(display().run({"xdotool", "mousemove", "960", "540"}), 0);
    // The last capture's windows are gone from the screen: the xterm is under the pointer.
    std::string under;
    ASSERT_TRUE(X11Display::wait_until([&] { return (under = window_under_pointer()) == backdrop_; }, std::chrono::seconds(15)))
        << under << " " << display().output_of({"xwininfo", "-tree", "-id", under});
    ASSERT_EQ(display().run({"xdotool", "key", "alt+shift+s"}), 0);
    ASSERT_TRUE(program_->wait_for_window("capture"));
    ASSERT_TRUE(X11Display::wait_until(
        [] {
          return try_js("capture", "return document.querySelector('.mq-capture-background canvas')?.width ?? 0") == 1920 &&
                 try_js("capture", "return document.hasFocus()") == true;
        },
        std::chrono::seconds(15)))
        << try_js("capture", "return [document.querySelector('.mq-capture-background canvas')?.width, document.hasFocus(),"
                             " document.visibilityState]");
  }
  static void drag(int x0, int y0, int x1, int y1) {
    ASSERT_EQ(display().run({"xdotool", "mousemove", std::to_string(x0), std::to_string(y0), "mousedown", "1"}), 0);
    ASSERT_EQ(display().run({"xdotool", "mousemove", std::to_string((x0 + x1) / 2), std::to_string((y0 + y1) / 2)}), 0);
    ASSERT_EQ(display().run({"xdotool", "mousemove", std::to_string(x1), std::to_string(y1), "mouseup", "1"}), 0);
  }

  // The editor window a capture opened (editor_1 .. editor_4), once its
  // canvas is drawn.
  static void wait_for_editor(std::string& editor) {
    ASSERT_TRUE(X11Display::wait_until(
        [&] {
          for (int i = 1; i <= 4 && editor.empty(); ++i) {
            if (program_->wait_for_window("editor_" + std::to_string(i), std::chrono::milliseconds(0))) {
              editor = "editor_" + std::to_string(i);
            }
          }
          return !editor.empty();
        },
        std::chrono::seconds(15)));
    ASSERT_TRUE(X11Display::wait_until(
        [&] { return try_js(editor, "return !!document.querySelector('[data-testid=editor-canvas] canvas')") == true; },
        std::chrono::seconds(15)));
  }

  static void select_region() {
    drag(kLeft, kTop, kLeft + kWidth, kTop + kHeight);
    ASSERT_TRUE(X11Display::wait_until(
        [] { return js("capture", "return !!document.querySelector('[data-testid=capture-toolbar]')") == true; }));
  }

  // Clicks an element of the page in `label` (found by CSS selector) where it
  // lies on the screen: the window's position plus the element's centre.
  static void click(const std::string& label, const std::string& selector) {
    const Value at = js(label,
                        "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                        "return [Math.round(window.screenX + r.left + r.width / 2),"
                        "        Math.round(window.screenY + r.top + r.height / 2)];",
                        Value::array({selector}));
    ASSERT_EQ(display().run({"xdotool", "mousemove", std::to_string(at[0].get<int>()), std::to_string(at[1].get<int>()),
                             "click", "1"}),
              0);
  }

  // The clipboard's PNG, counted; nothing while it holds none.
  static Picture clipboard_picture() {
    Picture picture;
    std::string png;
    try {
      png = display().output_of({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"});
    } catch (const std::exception&) {
      return picture;
    }
    const auto image = imaging::decode_image({reinterpret_cast<const unsigned char*>(png.data()), png.size()});
    if (!image) return picture;
    picture.width = image->width;
    picture.height = image->height;
    const std::size_t channels = imaging::bytes_per_pixel(image->format);
    for (std::size_t i = 0; i + channels <= image->pixels.size(); i += channels) {
      const unsigned char* p = image->pixels.data() + i;
      picture.background += p[0] == kRed && p[1] == kGreen && p[2] == kBlue;
      picture.marked += p[0] == kMarkRed && p[1] == kMarkGreen && p[2] == kMarkBlue;
    }
    return picture;
  }


  // The GIF files of recordings in the program's captures folder.
  static std::vector<std::filesystem::path> recordings() {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(program_->home() / ".local/share", error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with("recording_") && name.ends_with(".gif") && it->path().parent_path().filename() == "captures") {
        found.push_back(it->path());
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  struct Gif {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t frames = 0;
  };
  // The logical screen size and the number of images of a GIF file, by
  // walking its blocks (GIF89a: header, colour table, extensions, images).
  static Gif read_gif(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Gif gif;
    if (b.size() < 13 || b.compare(0, 3, "GIF") != 0) return gif;
    const auto u8 = [&](std::size_t at) { return at < b.size() ? static_cast<unsigned char>(b[at]) : 0u; };
    gif.width = u8(6) | u8(7) << 8;
    gif.height = u8(8) | u8(9) << 8;
    std::size_t at = 13 + ((u8(10) & 0x80) ? 3u << ((u8(10) & 7) + 1) : 0u);
    const auto skip_blocks = [&] {
      while (at < b.size() && u8(at) != 0) at += u8(at) + 1;
      ++at;
    };
    while (at < b.size()) {
      const unsigned kind = u8(at);
      if (kind == 0x3B) break;
      if (kind == 0x21) {
        at += 2;
        skip_blocks();
      } else if (kind == 0x2C) {
        ++gif.frames;
        const unsigned flags = u8(at + 9);
        at += 10 + ((flags & 0x80) ? 3u << ((flags & 7) + 1) : 0u) + 1;  // descriptor, colours, LZW size
        skip_blocks();
      } else {
        break;
      }
    }
    return gif;
  }

  // An xterm over the dragged region whose background cycles red, green and
  // blue every 200 ms: what a recording of it must see change.
  static pid_t start_colour_cycle() {
    const pid_t pid = display().spawn(
        {"xterm", "-class", "MqGifSubject", "-e", "sh", "-c",
         "while :; do for c in '#ff0000' '#00ff00' '#0000ff'; do printf '\\033]11;%s\\007' \"$c\"; sleep 0.2; done; done"});
    display().run({"xdotool", "search", "--sync", "--class", "MqGifSubject", "windowsize", "--sync", "%@",
                   std::to_string(kWidth + 100), std::to_string(kHeight + 100)});
    display().run({"xdotool", "search", "--sync", "--class", "MqGifSubject", "windowmove", "--sync", "%@",
                   std::to_string(kLeft - 50), std::to_string(kTop - 50)});
    display().run({"xdotool", "search", "--sync", "--class", "MqGifSubject", "windowraise", "%@"});
    return pid;
  }

  // The GIF button on the dragged region, until the recording panel shows.
  static void start_recording() {
    click("capture", "[aria-label='GIF Recording']");
    ASSERT_TRUE(X11Display::wait_until(
        [] {
          return try_js("capture", "return !!document.querySelector('[data-testid=capture-recording]')") == true &&
                 try_js("capture", "return document.hasFocus()") == true;
        },
        std::chrono::seconds(15)))
        << program_->log();
  }

  static inline Program* program_ = nullptr;
  static inline pid_t xterm_ = -1;
  static inline std::string backdrop_;
};

// Tests run in this order. A copy without annotations ends the capture
// window for good (the next capture makes a new one), so it comes late.
TEST_F(CapturePageUi, CopyToClipboardComposesARectangleDrawnOnTheRegion) {
  ASSERT_NO_FATAL_FAILURE(start_capture());
  ASSERT_NO_FATAL_FAILURE(select_region());
  program_->screenshot(MQ_TEST_OUTPUT_DIR, "capture_page");
  click("capture", "[aria-label='Rectangle']");
  drag(kLeft + 50, kTop + 50, kLeft + 250, kTop + 150);
  ASSERT_TRUE(X11Display::wait_until([] {
    return js("capture", "return document.querySelector('[aria-label=Undo]')?.disabled") == false;
  }));
  program_->screenshot(MQ_TEST_OUTPUT_DIR, "capture_page_annotated");
  click("capture", "[aria-label='Copy to Clipboard']");
  Picture copied;
  ASSERT_TRUE(X11Display::wait_until([&] { return (copied = clipboard_picture()).marked > 0; }, std::chrono::seconds(15)))
      << program_->log();
  EXPECT_EQ(copied.width, static_cast<std::uint32_t>(kWidth));
  EXPECT_EQ(copied.height, static_cast<std::uint32_t>(kHeight));
  // A 3 px outline of 200 x 100 inside, the rest the terminal's colour.
  EXPECT_GT(copied.marked, 1000u);
  EXPECT_GT(copied.background, static_cast<std::size_t>(kWidth * kHeight) * 8 / 10);
}

TEST_F(CapturePageUi, EditOpensTheEditorWhoseCopyTakesItsCanvasAndClosesIt) {
  ASSERT_NO_FATAL_FAILURE(start_capture());
  ASSERT_NO_FATAL_FAILURE(select_region());
  ASSERT_EQ(display().run({"xdotool", "key", "Return"}), 0);
  ASSERT_TRUE(program_->wait_for_window("editor_1", std::chrono::seconds(15))) << program_->log();
  ASSERT_TRUE(X11Display::wait_until(
      [] { return js("editor_1", "return !!document.querySelector('[data-testid=editor-canvas] canvas')") == true; },
      std::chrono::seconds(15)));
  program_->screenshot(MQ_TEST_OUTPUT_DIR, "editor");
  const Value size = js("editor_1",
                        "const c = document.querySelector('[data-testid=editor-canvas]');"
                        "return [c.offsetWidth, c.offsetHeight];");
  // The editor's own window position is not known to its page: the button is clicked from the page.
  js("editor_1", "document.querySelector('[data-action=copy]').click()");
  Picture copied;
  ASSERT_TRUE(X11Display::wait_until(
      [&] { return (copied = clipboard_picture()).width == size[0].get<std::uint32_t>(); }, std::chrono::seconds(15)))
      << size << " " << copied.width;
  EXPECT_EQ(copied.height, size[1].get<std::uint32_t>());
  // The screenshot lies whole on the canvas, inside its padding, less its rounded corners.
  EXPECT_GT(copied.background, static_cast<std::size_t>(kWidth * kHeight) - 400);
  EXPECT_LE(copied.background, static_cast<std::size_t>(kWidth * kHeight));
  EXPECT_TRUE(X11Display::wait_until([] { return !program_->wait_for_window("editor_1", std::chrono::milliseconds(0)); }));
}

TEST_F(CapturePageUi, PinOpensAPinWindowWhereCtrlCCopiesThePicture) {
  ASSERT_NO_FATAL_FAILURE(start_capture());
  ASSERT_NO_FATAL_FAILURE(select_region());
  click("capture", "[aria-label='Pin']");
  ASSERT_TRUE(program_->wait_for_window("pin_1", std::chrono::seconds(15))) << program_->log();
  ASSERT_TRUE(X11Display::wait_until(
      [] { return js("pin_1", "return document.querySelector('.mq-pin-image')?.naturalWidth ?? 0") == kWidth; },
      std::chrono::seconds(15)));
  std::string pin;
  ASSERT_TRUE(X11Display::wait_until([&] { return !(pin = window_sized(kWidth, kHeight)).empty(); }));
  ASSERT_EQ(display().run({"xdotool", "windowactivate", "--sync", pin}), 0);
  ASSERT_TRUE(X11Display::wait_until([] { return js("pin_1", "return document.hasFocus()") == true; }));
  program_->screenshot(MQ_TEST_OUTPUT_DIR, "pin");
  ASSERT_EQ(display().run({"xdotool", "key", "ctrl+c"}), 0);
  Picture copied;
  ASSERT_TRUE(X11Display::wait_until(
      [&] {
        copied = clipboard_picture();
        return copied.width == static_cast<std::uint32_t>(kWidth);
      },
      std::chrono::seconds(15)))
      << copied.width;
  EXPECT_EQ(copied.height, static_cast<std::uint32_t>(kHeight));
  EXPECT_EQ(copied.background, static_cast<std::size_t>(kWidth * kHeight));
  ASSERT_EQ(display().run({"xdotool", "key", "Escape"}), 0);
  EXPECT_TRUE(X11Display::wait_until([] { return !program_->wait_for_window("pin_1", std::chrono::milliseconds(0)); }));
}

// A recording of the region over a window whose colour changes: Stop ends
// the capture, and the GIF the editor opens has the region's size and a
// frame every 100 ms.
TEST_F(CapturePageUi, TheGifButtonRecordsTheRegionUntilStop) {
  const pid_t cycle = start_colour_cycle();
  const std::size_t before = recordings().size();
  ASSERT_NO_FATAL_FAILURE(start_capture());
  ASSERT_NO_FATAL_FAILURE(select_region());
  ASSERT_NO_FATAL_FAILURE(start_recording());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  program_->screenshot(MQ_TEST_OUTPUT_DIR, "capture_recording");
  click("capture", "[aria-label='Stop Recording']");
  std::vector<std::filesystem::path> files;
  ASSERT_TRUE(X11Display::wait_until([&] { return (files = recordings()).size() > before; }, std::chrono::seconds(30)))
      << program_->log();
  Gif gif;
  ASSERT_TRUE(X11Display::wait_until([&] { return (gif = read_gif(files.back())).frames >= 10; }, std::chrono::seconds(15)))
      << gif.frames;
  EXPECT_EQ(gif.width, static_cast<std::uint32_t>(kWidth));
  EXPECT_EQ(gif.height, static_cast<std::uint32_t>(kHeight));
  // Every capture so far took the normal path: each frame loaded at once.
  EXPECT_EQ(program_->log().find("Failed to load background"), std::string::npos);
  const auto shown = [] { return display().run({"xdotool", "search", "--onlyvisible", "--name", "^Screenshot$"}) == 0; };
  EXPECT_TRUE(X11Display::wait_until([&] { return !shown(); })) << "the capture ended";
  display().stop(cycle);
  // The editor opens on the recording's first frame; it is closed again,
  // since the next test needs the terminal under the pointer.
  std::string editor;
  ASSERT_NO_FATAL_FAILURE(wait_for_editor(editor));
  program_->screenshot(MQ_TEST_OUTPUT_DIR, "editor_recording");
  program_->call("close_editor_window", Value{{"label", editor}});
  EXPECT_TRUE(X11Display::wait_until([&] { return !program_->wait_for_window(editor, std::chrono::milliseconds(0)); }));
}

TEST_F(CapturePageUi, EscapeWhileRecordingLeavesNoFile) {
  const std::size_t before = recordings().size();
  ASSERT_NO_FATAL_FAILURE(start_capture());
  ASSERT_NO_FATAL_FAILURE(select_region());
  ASSERT_NO_FATAL_FAILURE(start_recording());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(display().run({"xdotool", "key", "Escape"}), 0);
  const auto shown = [] { return display().run({"xdotool", "search", "--onlyvisible", "--name", "^Screenshot$"}) == 0; };
  EXPECT_TRUE(X11Display::wait_until([&] { return !shown(); }, std::chrono::seconds(15))) << program_->log();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(recordings().size(), before);
  EXPECT_NE(program_->log().find("cancel"), std::string::npos);
}

TEST_F(CapturePageUi, CopyToClipboardWithoutAnnotationsTakesExactlyTheDraggedRegion) {
  ASSERT_NO_FATAL_FAILURE(start_capture());
  ASSERT_NO_FATAL_FAILURE(select_region());
  click("capture", "[aria-label='Copy to Clipboard']");
  Picture copied;
  ASSERT_TRUE(X11Display::wait_until(
      [&] {
        copied = clipboard_picture();
        return copied.background == static_cast<std::size_t>(kWidth * kHeight);
      },
      std::chrono::seconds(15)))
      << copied.width << "x" << copied.height << " " << copied.background;
  EXPECT_EQ(copied.width, static_cast<std::uint32_t>(kWidth));
  EXPECT_EQ(copied.height, static_cast<std::uint32_t>(kHeight));
}

// "Copy Text" in the recognised-text dialog puts its text on the clipboard
// and ends the capture; "Copy & Close" in the editor's does the same for the
// editor. Opening either dialog, copying and closing leave no front-end error
// in the crash log. (Without models the dialog holds the recognition's error
// text, which copies all the same.)
TEST_F(CapturePageUi, TheRecognisedTextDialogsCopyAndCloseWithoutAnError) {
  const auto clipboard_text = [] {
    try {
      return display().output_of({"xclip", "-selection", "clipboard", "-o"});
    } catch (const std::exception&) {
      return std::string();
    }
  };
  const auto dialog_text = [](const std::string& label) {
    return try_js(label, "return document.querySelector('.ocr-modal-no-animation textarea')?.value ?? null");
  };
  // Writes `text` into the dialog's text area as typing does (the page keeps what the area holds).
  const std::string type_text = "const area = document.querySelector('.ocr-modal-no-animation textarea');"
                                "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, arguments[0]);"
                                "area.dispatchEvent(new Event('input', {bubbles: true}));";
  // Marks the dialog's button of `text` for click(), or presses it from the page.
  const std::string mark_button = "[...document.querySelectorAll('.ocr-modal-no-animation button')]"
                                  ".find(b => b.textContent === arguments[0]).setAttribute('data-test-button', '')";
  const std::string press_button = "[...document.querySelectorAll('.ocr-modal-no-animation button')]"
                                   ".find(b => b.textContent === arguments[0]).click()";

  ASSERT_NO_FATAL_FAILURE(start_capture());
  ASSERT_NO_FATAL_FAILURE(select_region());
  click("capture", "[aria-label='Extract Text']");
  ASSERT_TRUE(X11Display::wait_until([&] { return dialog_text("capture").is_string(); }, std::chrono::seconds(30)))
      << program_->log();
  program_->screenshot(MQ_TEST_OUTPUT_DIR, "capture_recognised_text");
  js("capture", type_text, Value::array({"Text of the capture"}));
  ASSERT_EQ(dialog_text("capture"), "Text of the capture");
  js("capture", mark_button, Value::array({"Copy Text"}));
  click("capture", "[data-test-button]");
  const auto shown = [] { return display().run({"xdotool", "search", "--onlyvisible", "--name", "^Screenshot$"}) == 0; };
  EXPECT_TRUE(X11Display::wait_until([&] { return !shown(); }, std::chrono::seconds(15)));
  EXPECT_TRUE(X11Display::wait_until([&] { return clipboard_text() == "Text of the capture"; }, std::chrono::seconds(5)))
      << clipboard_text();

  ASSERT_NO_FATAL_FAILURE(start_capture());
  ASSERT_NO_FATAL_FAILURE(select_region());
  ASSERT_EQ(display().run({"xdotool", "key", "Return"}), 0);
  std::string editor;
  ASSERT_NO_FATAL_FAILURE(wait_for_editor(editor));
  js(editor, "[...document.querySelectorAll('button')].find(b => b.textContent === 'Extract Text').click()");
  ASSERT_TRUE(X11Display::wait_until([&] { return dialog_text(editor).is_string(); }, std::chrono::seconds(30)));
  js(editor, type_text, Value::array({"Text of the editor"}));
  ASSERT_EQ(dialog_text(editor), "Text of the editor");
  // The editor's own window position is not known to its page: the button is pressed from the page.
  js(editor, press_button, Value::array({"Copy & Close"}));
  EXPECT_TRUE(X11Display::wait_until([&] { return !program_->wait_for_window(editor, std::chrono::milliseconds(0)); }));
  EXPECT_TRUE(X11Display::wait_until([&] { return clipboard_text() == "Text of the editor"; }, std::chrono::seconds(5)))
      << clipboard_text();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::ifstream in(program_->logs() / "panic.log");
  const std::string panic{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(panic.find("FRONTEND ERROR"), std::string::npos) << panic;
}

// Closing a capture with Escape and pressing the hotkey right after (0, 50
// or 100 ms later): every press starts a capture (a close that arrives late
// no longer swallows it, nor does a release the shortcut never saw). Last,
// as it leaves whatever capture the last press began.
TEST_F(CapturePageUi, TheHotkeyRightAfterACloseAlwaysStartsACapture) {
  ASSERT_NO_FATAL_FAILURE(start_capture());
  const auto starts = [] {
    const std::string log = program_->log();
    std::size_t count = 0;
    for (std::size_t at = log.find("start_capture BEGIN"); at != std::string::npos;
         at = log.find("start_capture BEGIN", at + 1)) {
      ++count;
    }
    return count;
  };
  for (int round = 0; round < 21; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int delay = (round % 3) * 50;
    const std::size_t before = starts();
    ASSERT_EQ(display().run({"xdotool", "key", "Escape"}), 0);
    if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    ASSERT_EQ(display().run({"xdotool", "key", "alt+shift+s"}), 0);
    ASSERT_TRUE(X11Display::wait_until([&] { return starts() > before; }, std::chrono::seconds(10)))
        << "press not answered, delay " << delay;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  ASSERT_EQ(display().run({"xdotool", "key", "Escape"}), 0);
}

}  // namespace
}  // namespace mq::testing
