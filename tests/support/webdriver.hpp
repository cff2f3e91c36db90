// A small client of WebKit's WebDriver service, for the UI tests.
//
// `WebDriver` starts WebKitWebDriver on a free loopback port and opens one
// session whose browser is the program under test: the driver starts it with
// the given arguments and this process's environment (DISPLAY, HOME, ...),
// and stops it when the session ends. Requests are plain W3C WebDriver over
// HTTP; every failure throws std::runtime_error with the driver's message.
//
// Thread-safety: one thread uses an object.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "records/value.hpp"

typedef struct _SoupSession SoupSession;

namespace mq::testing {

class WebDriver {
 public:
  struct Options {
    std::string binary;
    std::vector<std::string> args;
  };

  explicit WebDriver(const Options& options);
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // Runs `script` as a function body in the current window's page, with
  // `args` as its arguments; a promise it returns is awaited.
  records::Value execute(const std::string& script, records::Value args = records::Value::array());
  // How long a script of `execute` may run before the driver gives up (30 s
  // unless set).
  void set_script_timeout(std::chrono::milliseconds limit);
  std::vector<std::string> window_handles();
  void switch_to_window(const std::string& handle);
  void navigate(const std::string& url);
  // The first element of the current page that `selector` finds, as the
  // driver's element reference; `strategy` is "css selector" or "xpath".
  // Throws when none is found.
  std::string find_element(const std::string& selector, const std::string& strategy = "css selector");
  // Clicks an element as the user would: scrolled into view, at its centre,
  // refused when another element covers it.
  void click(const std::string& element);
  // The current window as it shows on the screen, windows above it included,
  // as PNG bytes (taken from the X server with ImageMagick's `import`, not
  // from WebKit).
  std::string screenshot_png();
  // Ends the session now (the driver stops the browser if it still runs).
  void end_session();

 private:
  records::Value request(const char* method, const std::string& path, const records::Value* body = nullptr);
  records::Value session_request(const char* method, const std::string& path, const records::Value* body = nullptr);

  pid_t driver_ = -1;
  std::string base_;
  std::string session_;
  SoupSession* http_ = nullptr;
};

}  // namespace mq::testing
