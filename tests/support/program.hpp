// The program itself under test: one running `mirabelquill` on a private X
// server, with a home folder of its own, driven through WebKit's WebDriver.
//
// `Program` starts a session bus, Xvfb with openbox, and the program through
// WebKitWebDriver, then waits until the windows defined at build time have
// loaded their pages. Pages are reached by window label: `in_window` makes
// one current, `call` runs a command from it through the page's bridge, as
// the front end does. Windows the program creates later (toast, capture,
// editors, pins) are found with `wait_for_window`.
//
// A UI suite makes one `Program` in SetUpTestSuite and deletes it in
// TearDownTestSuite: starting the program costs seconds, so the tests of a
// suite share it and run in order. The constructor points HOME, the XDG
// folders, DISPLAY and DBUS_SESSION_BUS_ADDRESS of this process at the
// program's own, so helpers the tests run (xdotool, xclip, xterm) reach the
// same desktop. Construction throws when anything cannot start. Deleting it
// ends the program by its process id (the program only hides its windows
// when the driver closes them), then the desktop and the session bus.
//
// Thread-safety: one thread uses an object.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "records/value.hpp"
#include "support/session_bus.hpp"
#include "support/webdriver.hpp"
#include "support/x11_display.hpp"

namespace mq::testing {

class Program {
 public:
  struct Options {
    // The program's executable (the build's `mirabelquill`).
    std::string binary{};
    // Names the home folder under the temporary folder (with the test's pid).
    std::string name = "mq-program";
    int width = 1280;
    int height = 800;
    // Runs before the program starts, with the fresh home folder: a test
    // seeds a store or places files there.
    std::function<void(const std::filesystem::path& home)> prepare{};
    // Extra environment of the program (and of this process).
    std::vector<std::pair<std::string, std::string>> env{};
    std::vector<std::string> args = {"--automation"};
    // The windows whose pages must have loaded before the tests run.
    std::vector<std::string> windows = {"main", "settings", "search", "fillin", "clipboard"};
    std::chrono::milliseconds start_limit = std::chrono::seconds(60);
    // Keeps the home folder as it is found and leaves it at the end, so that
    // a later Program of the same name starts where this one ended (a test
    // that uses it removes the folder itself).
    bool keep_home = false;
  };

  explicit Program(Options options);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path logs() const;
  std::filesystem::path store() const;
  std::filesystem::path data() const;
  // The program's log file as it stands now.
  std::string log() const;
  X11Display& display() { return *display_; }
  WebDriver& driver() { return *driver_; }
  // How long the program took from its start to every page loaded.
  std::chrono::milliseconds start_time() const { return start_time_; }

  // Makes the page of `label` current; throws when no such window has loaded.
  void in_window(const std::string& label);
  // Waits until a window with `label` has loaded its page (windows made at
  // run time included); true when it has, within `limit`.
  bool wait_for_window(const std::string& label, std::chrono::milliseconds limit = std::chrono::seconds(10));

  // A command from the current window's page: {ok: true, value} or
  // {ok: false, error}, as the bridge answers it.
  records::Value call(const std::string& command, records::Value args = records::Value::object());
  static records::Value ok(records::Value value);
  static records::Value refused(std::string error);

  // Saves the current window's page as `<dir>/<name>.png`; the file's path.
  std::string screenshot(const std::string& dir, const std::string& name);
  // How many colours a PNG shows, sampling every fifth pixel (0 when it
  // cannot be read): tells a painted page from a blank one.
  static std::size_t colour_count(const std::string& png);

  // The process id of the running program (-1 once it has ended).
  pid_t pid() const;

 private:
  void find_windows();

  std::filesystem::path home_;
  std::unique_ptr<SessionBus> bus_;
  std::unique_ptr<X11Display> display_;
  std::unique_ptr<WebDriver> driver_;
  std::map<std::string, std::string> handles_;
  bool keep_home_ = false;
  std::chrono::milliseconds start_time_{0};
};

}  // namespace mq::testing
