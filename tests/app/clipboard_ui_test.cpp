// The clipboard history in the running program, under Xvfb with a home of
// its own. A text copied by another application (xclip) twice within two
// seconds is one entry; with an xterm focused, the clipboard shortcut shows
// the window and Return pastes the entry into the terminal. A picture copied
// twice is one entry whose value is its file under the data folder, its
// thumbnail loads in the window, and Escape hides the window. A screenshot
// shows the text and picture rows.
//
// One program runs for the suite; the tests run in order.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/program.hpp"

namespace mq::app {
namespace {

namespace fs = std::filesystem;
using records::Value;
using testing::Program;
using testing::X11Display;

class ClipboardUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    program_ = new Program({.binary = MQ_APP, .name = "mq-clipboard-ui"});
    program_->in_window("clipboard");
    ASSERT_TRUE(X11Display::wait_until([] { return js("document.querySelector('[data-testid=clipboard-list]')?.dataset.state") != "loading"; },
                                       std::chrono::seconds(20)));
  }
  static void TearDownTestSuite() {
    for (const pid_t pid : started_) program_->display().stop(pid);
    delete program_;
    program_ = nullptr;
  }

  static Value call(const std::string& command, Value args = Value::object()) {
    program_->in_window("clipboard");
    return program_->call(command, std::move(args));
  }
  static std::string js(const std::string& expression) {
    program_->in_window("clipboard");
    return program_->driver().execute("return String(" + expression + ")").get<std::string>();
  }
  static Value history() {
    return call("get_clipboard_history", {{"limit", 50}, {"offset", 0}, {"group", nullptr}, {"favoritesOnly", false}})
        .at("value");
  }
  static bool visible() { return call("plugin:window|is_visible", {{"label", "clipboard"}}).at("value") == true; }

  // Another application owns the clipboard with the file's contents as
  // `type`, until the next copy takes it (xclip stays in the foreground).
  static void copy_file(const fs::path& file, const std::string& type) {
    started_.push_back(
        program_->display().spawn({"xclip", "-quiet", "-selection", "clipboard", "-t", type, file.string()}));
  }
  static std::string screenshot(const std::string& name) {
    const std::string shot = program_->screenshot(MQ_TEST_OUTPUT_DIR, name);
    EXPECT_GT(Program::colour_count(shot), 3u) << shot;
    return shot;
  }

  static inline Program* program_ = nullptr;
  static inline std::vector<pid_t> started_;
};

TEST_F(ClipboardUi, ATextCopiedTwiceIsOneEntryThatPastesIntoAnXterm) {
  const fs::path text = program_->home() / "text.txt";
  { std::ofstream(text) << "hello clip"; }
  const auto texts = [] {
    int n = 0;
    for (const auto& item : history()) n += item.at("value") == "hello clip";
    return n;
  };
  copy_file(text, "UTF8_STRING");
  ASSERT_TRUE(X11Display::wait_until([&] { return texts() == 1; }, std::chrono::seconds(15))) << program_->log();
  copy_file(text, "UTF8_STRING");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(texts(), 1) << "the same text again within two seconds";

  // The terminal hands what it is sent to `head`, byte by byte, into a file.
  const fs::path pasted = program_->home() / "pasted.txt";
  started_.push_back(program_->display().spawn(
      {"xterm", "-class", "MqPasteTarget", "-e", "sh", "-c", "stty -icanon -echo; head -c 10 > '" + pasted.string() + "'"}));
  ASSERT_EQ(program_->display().run({"xdotool", "search", "--sync", "--class", "MqPasteTarget", "windowactivate", "--sync"}), 0);
  ASSERT_EQ(program_->display().run({"xdotool", "key", "alt+shift+c"}), 0);
  ASSERT_TRUE(X11Display::wait_until([] { return visible(); }, std::chrono::seconds(10)));
  // The page took the row in while hidden; shown, it lists it first.
  ASSERT_TRUE(X11Display::wait_until(
      [] { return js("document.querySelector('[data-testid=clipboard-row]')?.textContent.includes('hello clip')") == "true"; },
      std::chrono::seconds(10)));
  ASSERT_TRUE(X11Display::wait_until([] { return js("document.hasFocus()") == "true"; }, std::chrono::seconds(10)));
  ASSERT_EQ(program_->display().run({"xdotool", "key", "Return"}), 0);
  const auto content = [&] {
    std::ifstream in(pasted);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_TRUE(X11Display::wait_until([&] { return content() == "hello clip"; }, std::chrono::seconds(10))) << content();
  EXPECT_FALSE(visible());
  // The page takes no change for a moment after its own write.
  std::this_thread::sleep_for(std::chrono::seconds(2));
}

TEST_F(ClipboardUi, APictureCopiedTwiceIsOneEntryWhoseFileLoadsAsItsThumbnail) {
  const fs::path png = program_->home() / "picture.png";
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 48);
  gdk_pixbuf_fill(picture, 0x2f80edff);
  ASSERT_TRUE(gdk_pixbuf_save(picture, png.c_str(), "png", nullptr, nullptr));
  g_object_unref(picture);

  const auto images = [] {
    int n = 0;
    for (const auto& item : history()) n += item.at("type") == "image";
    return n;
  };
  copy_file(png, "image/png");
  ASSERT_TRUE(X11Display::wait_until([&] { return images() == 1; }, std::chrono::seconds(15))) << program_->log();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  copy_file(png, "image/png");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_EQ(images(), 1);
  const Value top = history().at(0);
  ASSERT_EQ(top.at("type"), "image") << "copied again: moved to the top";
  const std::string path = top.at("value").get<std::string>();
  EXPECT_EQ(path.rfind(program_->data().string(), 0), 0u) << path;
  EXPECT_TRUE(fs::is_regular_file(path)) << path;

  ASSERT_EQ(call("plugin:window|show", {{"label", "clipboard"}}), Program::ok(nullptr));
  ASSERT_TRUE(X11Display::wait_until(
      [] { return js("document.querySelector('[data-testid=clipboard-row] img.clip-thumb')?.naturalWidth > 0") == "true"; },
      std::chrono::seconds(15)))
      << js("document.querySelector('[data-testid=clipboard-row] img')?.src");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  screenshot("clipboard_window");

  ASSERT_EQ(call("plugin:window|set_focus", {{"label", "clipboard"}}), Program::ok(nullptr));
  ASSERT_TRUE(X11Display::wait_until([] { return js("document.hasFocus()") == "true"; }));
  ASSERT_EQ(program_->display().run({"xdotool", "key", "Escape"}), 0);
  EXPECT_TRUE(X11Display::wait_until([] { return !visible(); }));
}

}  // namespace
}  // namespace mq::app
