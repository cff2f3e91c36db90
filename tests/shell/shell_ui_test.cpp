// The real shell under Xvfb, driven through WebKit's WebDriver: the fixture
// front end in five windows, its calls, events, permission refusals, windows
// that get no bridge, window visibility and a screenshot.
//
// One program runs for the whole suite (starting WebKit is the slow part);
// the tests run in order and leave the windows as they found them.
#include <arpa/inet.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/webdriver.hpp"
#include "support/x11_display.hpp"

namespace mq::shell {
namespace {

namespace fs = std::filesystem;
using records::Value;
using testing::WebDriver;
using testing::X11Display;

// A web server on the loopback interface that serves an "outside" page and
// remembers every path asked for.
class OutsideSite {
 public:
  OutsideSite() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("OutsideSite: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~OutsideSite() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  bool asked_for(const std::string& path) {
    std::lock_guard lock(mutex_);
    return asked_.contains(path);
  }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      const std::size_t start = request.find(' ') + 1;
      const std::string path = request.substr(start, request.find(' ', start) - start);
      {
        std::lock_guard lock(mutex_);
        asked_.insert(path);
      }
      const std::string body =
          "<!doctype html><title>Outside</title><body style='background:#c33'><h1>Someone else's page</h1>";
      const std::string reply =
          "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\nConnection: close\r\n\r\n" + body;
      [[maybe_unused]] const ssize_t sent = ::write(client, reply.data(), reply.size());
      ::close(client);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::set<std::string> asked_;
};

class ShellUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = fs::temp_directory_path() / ("mq-shell-ui-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / ".local/share");
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // Under the sanitizers the program writes its reports into the home
    // folder, where the last test looks for them (the test's LSAN_OPTIONS
    // name the system libraries' leaks to ignore).
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", ((asan ? std::string(asan) + ":" : "") + "log_path=" + (home_ / "asan").string()).c_str(),
           1);

    display_ = new X11Display({.window_manager = true});
    site_ = new OutsideSite();
    driver_ = new WebDriver({.binary = MQ_SHELL_FIXTURE_APP, .args = {"--automation"}});
    // Every window's page has started, hidden ones included.
    ASSERT_TRUE(X11Display::wait_until(
        [] {
          labels_.clear();
          for (const auto& handle : driver_->window_handles()) {
            driver_->switch_to_window(handle);
            const Value state = driver_->execute(
                "return window.fixture && window.fixture.ready ? "
                "(window.fixture.label || 'no bridge') : null");
            if (!state.is_string()) return false;
            labels_[state.get<std::string>()] = handle;
          }
          return labels_.size() == 5;
        },
        std::chrono::seconds(60)));
  }

  static void TearDownTestSuite() {
    delete driver_;
    delete site_;
    delete display_;
    fs::remove_all(home_);
  }

  // Switches WebDriver to the window with this label.
  static void in_window(const std::string& label) {
    const auto it = labels_.find(label);
    ASSERT_NE(it, labels_.end()) << label;
    driver_->switch_to_window(it->second);
  }

  // A call from the current window's page: {ok, value} or {ok: false, error}.
  static Value call(const std::string& command, Value args = Value::object()) {
    return driver_->execute("return window.fixture.call(arguments[0], arguments[1])", Value::array({command, args}));
  }

  static Value ok(Value value) { return Value{{"ok", true}, {"value", std::move(value)}}; }
  static Value refused(std::string error) { return Value{{"ok", false}, {"error", std::move(error)}}; }

  static bool visible_on_screen(const std::string& title) {
    return display_->run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}) == 0;
  }

  // Waits for a window made at run time to show its page, and remembers it.
  static std::string adopt_window(const std::string& label, const std::string& ready_script) {
    std::string found;
    X11Display::wait_until(
        [&] {
          for (const auto& handle : driver_->window_handles()) {
            bool known = false;
            for (const auto& [l, h] : labels_) known = known || h == handle;
            if (known) continue;
            driver_->switch_to_window(handle);
            if (driver_->execute(ready_script) == true) found = handle;
          }
          return !found.empty();
        },
        std::chrono::seconds(30));
    if (!found.empty()) labels_[label] = found;
    return found;
  }

  static std::vector<std::string> calls_from(const std::string& label) {
    in_window("main");
    std::vector<std::string> names;
    const Value calls = call("fixture_calls").at("value");
    for (const auto& c : calls) {
      if (c[0] == label) names.push_back(c[1]);
    }
    return names;
  }

  static inline fs::path home_;
  static inline X11Display* display_ = nullptr;
  static inline OutsideSite* site_ = nullptr;
  static inline WebDriver* driver_ = nullptr;
  static inline std::map<std::string, std::string> labels_;
};

TEST_F(ShellUi, StartsWithTheMainWindowAloneVisible) {
  EXPECT_EQ(labels_.size(), 5u);
  for (const char* label : {"main", "settings", "search", "fillin", "clipboard"}) EXPECT_TRUE(labels_.contains(label));
  EXPECT_TRUE(X11Display::wait_until([] { return visible_on_screen("MirabelQuill"); }));
  for (const char* title : {"Settings", "Search", "FillIn", "Clipboard History"}) {
    EXPECT_FALSE(visible_on_screen(title)) << title;
  }
  // Each window shows the host page at its own route.
  in_window("settings");
  EXPECT_EQ(driver_->execute("return location.href"), "mq://localhost/#/settings");
  EXPECT_EQ(driver_->execute("return document.title"), "Shell fixture");
  in_window("main");
  EXPECT_EQ(driver_->execute("return location.href"), "mq://localhost/index.html");
}

TEST_F(ShellUi, ACallGetsItsReplyOrItsError) {
  in_window("main");
  EXPECT_EQ(call("echo", {{"value", {{"nested", Value::array({1, "two", nullptr})}}}}),
            ok({{"nested", Value::array({1, "two", nullptr})}}));
  EXPECT_EQ(call("no_such_command"), refused("Command no_such_command not found"));
  EXPECT_EQ(call("plugin:window|set_title", {{"value", 5}}),
            refused("invalid args `value` for command `plugin:window|set_title`: invalid type: integer `5`, expected "
                    "a string"));
  EXPECT_EQ(call("plugin:window|title", {{"label", "clipboard"}}), ok("Clipboard History"));
  EXPECT_EQ(call("plugin:window|title", {{"label", "nowhere"}}), refused("window nowhere not found"));
  // The caller's label comes from the shell, whatever the page claims.
  EXPECT_EQ(call("echo", {{"value", 1}, {"label", "settings"}}), ok(1));
  const auto from_main = calls_from("main");
  EXPECT_TRUE(std::find(from_main.begin(), from_main.end(), "no_such_command") != from_main.end());
}

TEST_F(ShellUi, EventsReachEveryWindowOrTheOneNamed) {
  in_window("main");
  ASSERT_EQ(call("fixture_emit", {{"event", "fixture-broadcast"}, {"payload", {{"n", 1}}}}), ok(nullptr));
  ASSERT_EQ(call("fixture_emit", {{"event", "fixture-targeted"}, {"payload", "only you"}, {"label", "settings"}}),
            ok(nullptr));
  ASSERT_EQ(call("plugin:event|emit_to", {{"target", "settings"}, {"event", "fixture-targeted"}, {"payload", 2}}),
            ok(nullptr));
  // A page's own emit reaches every window too, the sender included.
  ASSERT_EQ(call("plugin:event|emit", {{"event", "fixture-broadcast"}, {"payload", {{"n", 2}}}}), ok(nullptr));
  const Value expected_everywhere = Value::array({Value{{"event", "fixture-broadcast"}, {"payload", {{"n", 1}}}},
                                                  Value{{"event", "fixture-broadcast"}, {"payload", {{"n", 2}}}}});
  for (const char* label : {"main", "settings", "search", "fillin", "clipboard"}) {
    in_window(label);
    Value events;
    X11Display::wait_until([&] {
      events = driver_->execute("return window.fixture.events");
      return events.size() >= (std::string(label) == "settings" ? 4u : 2u);
    });
    Value broadcast = Value::array();
    Value targeted = Value::array();
    for (const auto& e : events) (e["event"] == "fixture-broadcast" ? broadcast : targeted).push_back(e);
    EXPECT_EQ(broadcast, expected_everywhere) << label;
    EXPECT_EQ(targeted.size(), std::string(label) == "settings" ? 2u : 0u) << label;
  }
  in_window("main");
  EXPECT_EQ(call("plugin:event|emit", {{"event", "bad name!"}}), refused("invalid event name bad name!"));
}

TEST_F(ShellUi, EventsWaitForAPageThatListensLateAndArriveInOrder) {
  in_window("main");
  // Sent while the window's page loads and before it listens (a second
  // after it starts): kept by the shell, then delivered in order.
  ASSERT_EQ(call("fixture_open_window", {{"label", "pin_3"}, {"url", "index.html#/pin?late=fixture-late"}}),
            ok(nullptr));
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(call("fixture_emit", {{"event", "fixture-late"}, {"payload", n}, {"label", "pin_3"}}), ok(nullptr));
  }
  ASSERT_FALSE(
      adopt_window("pin_3", "return window.fixture && window.fixture.ready && window.fixture.label === 'pin_3'")
          .empty());
  Value events;
  EXPECT_TRUE(X11Display::wait_until([&] {
    events = driver_->execute("return window.fixture.events");
    return events.size() >= 3u;
  }));
  EXPECT_EQ(events, Value::array({Value{{"event", "fixture-late"}, {"payload", 1}},
                                  Value{{"event", "fixture-late"}, {"payload", 2}},
                                  Value{{"event", "fixture-late"}, {"payload", 3}}}));
  in_window("main");
  ASSERT_EQ(call("fixture_from_thread", {{"value", "close"}, {"label", "pin_3"}}), ok(nullptr));
}

TEST_F(ShellUi, TheWindowsPermissionSetRefusesCommands) {
  in_window("main");
  // The app windows may set their size (the capture window turns into the
  // GIF recording panel); no window may check for updates itself.
  EXPECT_EQ(call("plugin:updater|check"), refused("plugin:updater|check not allowed on window \"main\""));
  ASSERT_EQ(call("fixture_open_window", {{"label", "pin_1"}, {"url", "index.html#/pin"}}), ok(nullptr));
  ASSERT_FALSE(
      adopt_window("pin_1", "return window.fixture && window.fixture.ready && window.fixture.label === 'pin_1'")
          .empty());
  EXPECT_EQ(call("plugin:window|show", {{"label", "settings"}}),
            refused("plugin:window|show not allowed on window \"pin_1\""));
  EXPECT_EQ(call("plugin:fs|write_file", {{"path", (home_ / "x").string()}, {"data", ""}}),
            refused("plugin:fs|write_file not allowed on window \"pin_1\""));
  EXPECT_EQ(call("plugin:window|set_size", {{"value", {{"width", 300}, {"height", 200}}}}), ok(nullptr));
  EXPECT_TRUE(X11Display::wait_until(
      [] { return call("plugin:window|inner_size") == ok({{"width", 300}, {"height", 200}}); }));
  // The program's own commands are open to every window.
  EXPECT_EQ(call("echo", {{"value", "pinned"}}), ok("pinned"));
  in_window("main");
  EXPECT_EQ(call("plugin:window|close", {{"label", "pin_1"}}), ok(nullptr));
  labels_.erase("pin_1");
}

TEST_F(ShellUi, UnknownLabelsAndOutsidePagesGetNoAnswer) {
  in_window("main");
  // Our own page, but in a window whose label the program does not own.
  ASSERT_EQ(call("fixture_open_window", {{"label", "stranger"}, {"url", "index.html"}}), ok(nullptr));
  ASSERT_FALSE(adopt_window("stranger", "return !!(window.fixture && window.fixture.ready)").empty());
  EXPECT_EQ(driver_->execute("return [window.fixture.label, typeof window.__MQ_NATIVE__, "
                             "typeof (window.webkit && window.webkit.messageHandlers.mq)]"),
            Value::array({nullptr, "undefined", "undefined"}));

  // Someone else's page in a sign-in window: no bridge, and neither of our schemes.
  in_window("main");
  ASSERT_EQ(
      call("fixture_open_window", {{"label", "signin"}, {"url", site_->url("/outside.html")}, {"external", true}}),
      ok(nullptr));
  ASSERT_FALSE(adopt_window("signin", "return document.title === 'Outside'").empty());
  EXPECT_EQ(driver_->execute("return typeof (window.webkit && window.webkit.messageHandlers.mq)"), "undefined");
  const std::string reach = "return fetch(arguments[0]).then(r => r.text(), e => 'refused')";
  EXPECT_EQ(driver_->execute(reach, Value::array({"mq://localhost/index.html"})), "refused");
  EXPECT_EQ(driver_->execute(reach, Value::array({"asset://localhost/%2Fetc%2Fhostname"})), "refused");

  // Someone else's page in one of our windows: the handler is there, but the
  // call goes nowhere and the answer is empty.
  in_window("settings");
  driver_->navigate(site_->url("/outside.html"));
  EXPECT_EQ(driver_->execute("return window.webkit.messageHandlers.mq.postMessage("
                             "JSON.stringify({cmd: 'echo', args: {value: 'sneaky'}})).then(r => typeof r)"),
            "undefined");
  driver_->navigate("mq://localhost/#/settings");
  EXPECT_TRUE(X11Display::wait_until(
      [] { return driver_->execute("return !!(window.fixture && window.fixture.ready)") == true; }));
  EXPECT_TRUE(calls_from("stranger").empty());
  EXPECT_TRUE(calls_from("signin").empty());
  const auto from_settings = calls_from("settings");
  EXPECT_TRUE(std::find(from_settings.begin(), from_settings.end(), "echo") == from_settings.end());
}

TEST_F(ShellUi, HidingAndShowingAWindow) {
  in_window("settings");
  driver_->execute(
      "window.focus_changes = []; window.__MQ_NATIVE__.subscribe((event, payload) => { "
      "if (event === 'window://focus-changed') window.focus_changes.push(payload); }); "
      "window.__MQ_NATIVE__.listen('window://focus-changed'); return true");
  in_window("main");
  ASSERT_EQ(call("plugin:window|show", {{"label", "settings"}}), ok(nullptr));
  ASSERT_EQ(call("plugin:window|set_focus", {{"label", "settings"}}), ok(nullptr));
  EXPECT_TRUE(X11Display::wait_until([] { return visible_on_screen("Settings"); }));
  EXPECT_EQ(call("plugin:window|is_visible", {{"label", "settings"}}), ok(true));
  in_window("settings");
  EXPECT_TRUE(X11Display::wait_until([] {
    return driver_->execute("return window.focus_changes.some(c => c.label === 'settings' && c.focused)") == true;
  }));
  in_window("main");
  ASSERT_EQ(call("plugin:window|hide", {{"label", "settings"}}), ok(nullptr));
  EXPECT_TRUE(X11Display::wait_until([] { return !visible_on_screen("Settings"); }));
  EXPECT_EQ(call("plugin:window|is_visible", {{"label", "settings"}}), ok(false));
  EXPECT_TRUE(visible_on_screen("MirabelQuill"));
}

TEST_F(ShellUi, TheProgramDrivesWindowsFromAnyThreadAndDecidesOnClosing) {
  in_window("main");
  const auto from_thread = [](const char* op, const char* label) {
    return call("fixture_from_thread", {{"value", op}, {"label", label}});
  };
  ASSERT_EQ(from_thread("show", "clipboard"), ok(nullptr));
  EXPECT_TRUE(X11Display::wait_until([] { return visible_on_screen("Clipboard History"); }));
  EXPECT_EQ(from_thread("is_visible", "clipboard"), ok(true));
  ASSERT_EQ(from_thread("hide", "clipboard"), ok(nullptr));
  EXPECT_TRUE(X11Display::wait_until([] { return !visible_on_screen("Clipboard History"); }));
  EXPECT_EQ(from_thread("is_visible", "clipboard"), ok(false));
  EXPECT_EQ(from_thread("show", "nowhere"), refused("window nowhere not found"));
  const Value handle = from_thread("native_handle", "main");
  ASSERT_EQ(handle.at("ok"), true);
  const std::string ids = display_->output_of({"xdotool", "search", "--name", "^MirabelQuill$"});
  EXPECT_NE(ids.find(std::to_string(handle.at("value").get<unsigned long>())), std::string::npos) << ids;

  // The program keeps "settings" when it is closed (it hides it); others go.
  ASSERT_EQ(call("plugin:window|show", {{"label", "settings"}}), ok(nullptr));
  EXPECT_TRUE(X11Display::wait_until([] { return visible_on_screen("Settings"); }));
  ASSERT_EQ(from_thread("close", "settings"), ok(nullptr));
  EXPECT_TRUE(X11Display::wait_until([] { return !visible_on_screen("Settings"); }));
  EXPECT_EQ(call("plugin:window|get_all_windows"), ok(Value::array({"clipboard", "fillin", "main", "search",
                                                                    "settings", "signin", "stranger"})));
  const auto events = calls_from("event");
  EXPECT_NE(std::find(events.begin(), events.end(), "close-requested settings"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "destroyed pin_1"), events.end());
}

TEST_F(ShellUi, WorkLeftForAClosedWindowSparesTheNewWindowUnderItsLabel) {
  in_window("main");
  ASSERT_EQ(call("fixture_open_window", {{"label", "pin_2"}, {"url", "index.html#/pin"}}), ok(nullptr));
  const std::string ready = "return window.fixture && window.fixture.ready && window.fixture.label === 'pin_2'";
  const std::string first = adopt_window("pin_2", ready);
  ASSERT_FALSE(first.empty());
  in_window("main");
  ASSERT_EQ(call("fixture_replace_window", {{"label", "pin_2"}, {"url", "index.html#/pin"}}), ok(nullptr));
  // Kept known, so that the search for the new window passes it over.
  labels_["pin_2 replaced"] = first;
  labels_.erase("pin_2");
  const std::string second = adopt_window("pin_2", ready);
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  // The new window's page has loaded: the loop has long run the old one's
  // leftover destroy.
  EXPECT_EQ(call("plugin:window|is_visible", {{"label", "pin_2"}}), ok(true));
  const auto events = calls_from("event");
  EXPECT_EQ(std::count(events.begin(), events.end(), "destroyed pin_2"), 1);
  ASSERT_EQ(call("plugin:window|close", {{"label", "pin_2"}}), ok(nullptr));
  labels_.erase("pin_2");
  labels_.erase("pin_2 replaced");
}

TEST_F(ShellUi, PagesReadLocalFilesOnlyThroughTheAssetProtocolAndThePolicyHolds) {
  const fs::path picture = home_ / "capture 1.txt";
  std::ofstream(picture) << "pixels";
  ASSERT_EQ(::mkfifo((home_ / "pipe").c_str(), 0600), 0);
  in_window("main");
  const std::string fetch_text =
      "return fetch('asset://localhost/' + encodeURIComponent(arguments[0])).then(r => r.text(), e => 'refused')";
  EXPECT_EQ(driver_->execute(fetch_text, Value::array({picture.string()})), "pixels");
  EXPECT_EQ(driver_->execute(fetch_text, Value::array({(home_ / "pipe").string()})), "refused");
  EXPECT_EQ(driver_->execute(fetch_text, Value::array({(home_ / "missing").string()})), "refused");
  // The page's files come from the program, escapes decoded.
  EXPECT_EQ(driver_->execute("return fetch('/assets/name%20with%20space.txt').then(r => r.text())"),
            "a file whose name holds a space\n");
  // The policy sent with the page keeps images from outside hosts away.
  driver_->execute("const img = new Image(); img.src = arguments[0]; document.body.append(img);",
                   Value::array({site_->url("/tracker.png")}));
  EXPECT_TRUE(X11Display::wait_until([] {
    const Value v = driver_->execute("return window.fixture.violations");
    return std::find(v.begin(), v.end(), "img-src") != v.end();
  }));
  EXPECT_FALSE(site_->asked_for("/tracker.png"));
}

TEST_F(ShellUi, FilesFoldersAndTheLogWithinTheirScopes) {
  in_window("main");
  const fs::path data = home_ / ".local/share/com.mirabelquill.pro";
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "appData"}}), ok(data.string()));
  EXPECT_EQ(call("plugin:path|join", {{"paths", Value::array({data.string(), "notes", "a.txt"})}}),
            ok((data / "notes/a.txt").string()));
  ASSERT_EQ(call("plugin:fs|mkdir", {{"path", (data / "notes").string()}, {"recursive", true}}), ok(nullptr));
  ASSERT_EQ(call("plugin:fs|write_file", {{"path", (data / "notes/a.txt").string()}, {"data", "aGk="}}), ok(nullptr));
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", (data / "notes/a.txt").string()}}), ok("aGk="));
  EXPECT_EQ(call("plugin:fs|exists", {{"path", (data / "notes/a.txt").string()}}), ok(true));
  // Writes stay out of the home folder, reads out of the system's.
  EXPECT_EQ(call("plugin:fs|write_file", {{"path", (home_ / "x").string()}, {"data", ""}}),
            refused("forbidden path: " + (home_ / "x").string()));
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", "/etc/hostname"}}), refused("forbidden path: /etc/hostname"));
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}),
            refused("forbidden address: file:///etc/passwd"));

  // What a page logs goes to the program's log, and the log comes back to
  // the pages that listen.
  driver_->execute(
      "window.logged = []; window.__MQ_NATIVE__.subscribe((event, payload) => { "
      "if (event === 'log://log') window.logged.push(payload); }); "
      "window.__MQ_NATIVE__.listen('log://log'); return true");
  ASSERT_EQ(call("plugin:log|log", {{"level", 3}, {"message", "[Page] hello"}}), ok(nullptr));
  EXPECT_TRUE(X11Display::wait_until([] {
    const Value logged = driver_->execute("return window.logged");
    return std::find(logged.begin(), logged.end(), Value{{"level", 3}, {"message", "[Page] hello"}}) != logged.end();
  }));
  EXPECT_EQ(call("plugin:log|log", {{"level", 9}, {"message", "?"}}), refused("unknown log level 9"));
}

TEST_F(ShellUi, PagesUseTheSystemClipboard) {
  const auto clip = [](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xclip", "-selection", "clipboard"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  };
  in_window("main");
  // Changes made by another program are announced once the page listens.
  ASSERT_EQ(call("plugin:clipboard-x|start_listening"), ok(nullptr));
  driver_->execute(
      "window.changes = 0; window.__MQ_NATIVE__.subscribe((event) => { "
      "if (event === 'clipboard://changed') window.changes += 1; }); "
      "window.__MQ_NATIVE__.listen('clipboard://changed'); return true");
  const fs::path source = home_ / "from outside.txt";
  std::ofstream(source) << "typed elsewhere";
  ASSERT_EQ(display_->run(clip({"-i", source.string()})), 0);
  EXPECT_TRUE(X11Display::wait_until([] { return driver_->execute("return window.changes") >= 1; }));
  EXPECT_EQ(call("plugin:clipboard-x|has_text"), ok(true));
  EXPECT_EQ(call("plugin:clipboard-x|has_html"), ok(false));
  EXPECT_EQ(call("plugin:clipboard-x|has_image"), ok(false));
  EXPECT_EQ(call("plugin:clipboard-x|read_text"), ok("typed elsewhere"));

  // What a page writes, other programs read: HTML with its text, files.
  ASSERT_EQ(call("plugin:clipboard-x|write_html", {{"html", "<b>bold</b>"}, {"text", "bold"}}), ok(nullptr));
  EXPECT_EQ(display_->output_of(clip({"-o", "-t", "text/html"})), "<b>bold</b>");
  EXPECT_EQ(display_->output_of(clip({"-o"})), "bold");
  ASSERT_EQ(call("plugin:clipboard-x|write_files", {{"paths", Value::array({source.string()})}}), ok(nullptr));
  EXPECT_NE(display_->output_of(clip({"-o", "-t", "text/uri-list"})).find("from%20outside.txt"), std::string::npos);
  EXPECT_EQ(call("plugin:clipboard-x|read_files"), ok({{"paths", Value::array({source.string()})}, {"size", 1}}));

  // An image from another program lands in a file the page may read back.
  const fs::path picture = fs::path(MQ_TEST_OUTPUT_DIR) / "shell_ui_main.png";
  in_window("main");
  const std::string png = driver_->screenshot_png();
  std::ofstream(picture, std::ios::binary) << png;
  ASSERT_EQ(display_->run(clip({"-t", "image/png", "-i", picture.string()})), 0);
  X11Display::wait_until([] { return call("plugin:clipboard-x|has_image") == ok(true); });
  const Value image = call("plugin:clipboard-x|read_image");
  ASSERT_EQ(image.at("ok"), true) << image;
  const std::string saved = image.at("value").at("path");
  EXPECT_TRUE(saved.starts_with((home_ / ".local/share/com.mirabelquill.pro/clipboard-images/").string())) << saved;
  // The saved picture is the one copied: its width is the PNG's own (bytes
  // 16-19 of the file, big-endian, in the IHDR chunk).
  ASSERT_GT(png.size(), 24u);
  const int png_width = (static_cast<unsigned char>(png[16]) << 24) | (static_cast<unsigned char>(png[17]) << 16) |
                        (static_cast<unsigned char>(png[18]) << 8) | static_cast<unsigned char>(png[19]);
  EXPECT_EQ(image.at("value").at("width").get<int>(), png_width);
  EXPECT_EQ(image.at("value").at("size"), fs::file_size(saved));
  const Value read_back = call("plugin:fs|read_file", {{"path", saved}});
  ASSERT_EQ(read_back.at("ok"), true) << read_back;
  EXPECT_TRUE(read_back.at("value").get<std::string>().starts_with("iVBORw0KGgo"));  // "\x89PNG" in base64
}

// The whole screen as X shows it (what a user sees, whatever the renderer),
// saved under `name` for a look.
struct ScreenShot {
  explicit ScreenShot(const std::string& name) {
    const fs::path file = fs::path(MQ_TEST_OUTPUT_DIR) / name;
    if (display_->run({"import", "-silent", "-window", "root", file.string()}) == 0) {
      image = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    }
    if (!image) throw std::runtime_error("no screenshot in " + file.string());
  }
  ~ScreenShot() { g_object_unref(image); }
  ScreenShot(const ScreenShot&) = delete;
  ScreenShot& operator=(const ScreenShot&) = delete;
  std::uint32_t at(int x, int y) const {
    const guchar* p =
        gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) + x * gdk_pixbuf_get_n_channels(image);
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  static inline X11Display* display_ = nullptr;
  GdkPixbuf* image = nullptr;
};

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

// Where the window of `label` lies on the screen.
Box window_box(const std::string& label, const std::function<Value(const std::string&, Value)>& call) {
  const Value handle = call("fixture_from_thread", {{"value", "native_handle"}, {"label", label}});
  const std::string geometry = ScreenShot::display_->output_of(
      {"xdotool", "getwindowgeometry", "--shell", std::to_string(handle.at("value").get<long long>())});
  Box box;
  std::istringstream lines(geometry);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const int value = std::stoi(line.substr(eq + 1));
    const std::string key = line.substr(0, eq);
    if (key == "X") box.x = value;
    if (key == "Y") box.y = value;
    if (key == "WIDTH") box.width = value;
    if (key == "HEIGHT") box.height = value;
  }
  return box;
}

TEST_F(ShellUi, TransparentWindowsWithoutACompositorShowWhatLiesBehindAndLeaveNothingWhenHidden) {
  ScreenShot::display_ = display_;
  in_window("main");
  const auto page_call = [](const std::string& command, Value args) { return call(command, std::move(args)); };
  // Openbox composites nothing. The fixture's search page is a rounded card
  // 8 px inside a clear page (fixture.css), over the main window's gradient.
  const ScreenShot before("shell_ui_main_alone.png");
  ASSERT_EQ(call("fixture_from_thread", {{"value", "show"}, {"label", "search"}}), ok(nullptr));
  ASSERT_TRUE(X11Display::wait_until([] { return visible_on_screen("Search"); }));
  const Box search = window_box("search", page_call);
  ASSERT_GT(search.width, 100) << "the search window is not on the screen";
  const int corner_x = search.x + 2, corner_y = search.y + 2;
  const int middle_x = search.x + search.width / 2, middle_y = search.y + search.height / 2;
  const std::uint32_t card = 0xd35400;

  // Its corners show the page behind it, not black; its middle the card.
  const auto shaped = [&] {
    ScreenShot shot("shell_ui_search_over_main.png");
    return shot.at(middle_x, middle_y) == card && shot.at(corner_x, corner_y) == before.at(corner_x, corner_y);
  };
  EXPECT_TRUE(X11Display::wait_until(shaped)) << "see shell_ui_search_over_main.png";

  // Hidden, it leaves the main window's own pixels behind, as does the
  // clipboard window (opaque) shown and hidden over the same place.
  ASSERT_EQ(call("fixture_from_thread", {{"value", "hide"}, {"label", "search"}}), ok(nullptr));
  ASSERT_EQ(call("fixture_from_thread", {{"value", "show"}, {"label", "clipboard"}}), ok(nullptr));
  ASSERT_TRUE(X11Display::wait_until([] { return visible_on_screen("Clipboard History"); }));
  ASSERT_EQ(call("fixture_from_thread", {{"value", "hide"}, {"label", "clipboard"}}), ok(nullptr));
  const auto restored = [&] {
    ScreenShot shot("shell_ui_after_hiding.png");
    for (const auto& [x, y] : {std::pair{middle_x, middle_y}, std::pair{corner_x, corner_y},
                              std::pair{middle_x - 150, middle_y + 120}, std::pair{middle_x + 150, middle_y - 120}}) {
      if (shot.at(x, y) != before.at(x, y)) return false;
    }
    return true;
  };
  EXPECT_TRUE(X11Display::wait_until(restored)) << "see shell_ui_after_hiding.png";
}

TEST_F(ShellUi, TheMainWindowIsPaintedAndEndsCleanly) {
  in_window("main");
  const Value inner = call("plugin:window|inner_size").at("value");
  const std::string png = driver_->screenshot_png();
  const fs::path shot = fs::path(MQ_TEST_OUTPUT_DIR) / "shell_ui_main.png";
  std::ofstream(shot, std::ios::binary) << png;

  GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  GdkPixbuf* image = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  ASSERT_NE(image, nullptr) << "not a PNG";
  EXPECT_EQ(gdk_pixbuf_get_width(image), inner.at("width").get<int>());
  EXPECT_EQ(gdk_pixbuf_get_height(image), inner.at("height").get<int>());
  std::set<std::uint32_t> colours;
  const int channels = gdk_pixbuf_get_n_channels(image);
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  for (int y = 0; y < gdk_pixbuf_get_height(image); y += 7) {
    for (int x = 0; x < gdk_pixbuf_get_width(image); x += 7) {
      const guchar* p = pixels + y * gdk_pixbuf_get_rowstride(image) + x * channels;
      colours.insert(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
    }
  }
  g_object_unref(image);
  EXPECT_GT(colours.size(), 50u) << "the screenshot looks blank: " << shot;

  // The program ends when asked, and the sanitizers (when built in) found nothing.
  const pid_t program = call("fixture_pid").at("value").get<pid_t>();
  // The program may end before WebDriver hears back from the page.
  try {
    call("fixture_quit");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(X11Display::wait_until([&] { return ::kill(program, 0) != 0; }, std::chrono::seconds(30)));
  for (const auto& entry : fs::directory_iterator(home_)) {
    if (entry.path().filename().string().starts_with("asan")) {
      std::ifstream report(entry.path());
      ADD_FAILURE() << "sanitizer report:\n" << report.rdbuf();
    }
  }
}

}  // namespace
}  // namespace mq::shell
