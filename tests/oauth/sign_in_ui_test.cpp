// The sign-in windows in the real shell under Xvfb and openbox, driven
// through WebKit's WebDriver, against a provider played by a loopback
// server: its authorize page holds a form whose answer is a 302 to the
// redirect address, and its token endpoint answers a token.
//
// One program runs for the whole suite; the tests run in order, each
// leaving no sign-in window behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/loopback_server.hpp"
#include "support/webdriver.hpp"
#include "support/x11_display.hpp"

namespace mq::oauth {
namespace {

namespace fs = std::filesystem;
using records::Value;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackServer;
using testing::WebDriver;
using testing::X11Display;

constexpr const char* kToken = "gho_FixtureAccessToken0123456789";
constexpr const char* kSecret = "fixture-client-secret-4711";
constexpr const char* kTitle = "GITHUB Authorization";

// The provider's pages. The form's answer sends the browser on to the
// redirect address with the form's non-empty fields as its query.
std::optional<HttpResponse> provider(const HttpRequest& request) {
  if (request.path == "/login/oauth/authorize") {
    return HttpResponse{.body = "<!doctype html><title>Sign in</title><body style='background:#2d6'>"
                                "<h1>Authorize MirabelQuill?</h1>"
                                "<form method='post' action='/login/oauth/answer'>"
                                "<input name='code'><input name='state'><input name='error'>"
                                "<button>Authorize</button></form>",
                        .headers = {{"Content-Type", "text/html"}}};
  }
  if (request.path == "/login/oauth/answer") {
    std::string query;
    std::istringstream fields(request.body);
    for (std::string field; std::getline(fields, field, '&');) {
      if (field.empty() || field.ends_with('=')) continue;
      query += (query.empty() ? "" : "&") + field;
    }
    return HttpResponse{.status = 302, .location = "/callback?" + query};
  }
  if (request.path == "/callback") {
    return HttpResponse{.body = "<!doctype html><title>Callback</title>", .headers = {{"Content-Type", "text/html"}}};
  }
  if (request.path == "/login/oauth/access_token") {
    return HttpResponse{.body = std::string(R"({"access_token":")") + kToken + R"(","token_type":"bearer"})",
                        .headers = {{"Content-Type", "application/json"}}};
  }
  return std::nullopt;
}

class SignInUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = fs::temp_directory_path() / ("mq-sign-in-ui-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / ".local/share");
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (home_ / ".local/state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // Under the sanitizers the program writes its reports into the home
    // folder, where the last test looks for them.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", ((asan ? std::string(asan) + ":" : "") + "log_path=" + (home_ / "asan").string()).c_str(),
           1);
    // A screen taller than the window and its frame.
    display_ = new X11Display({.window_manager = true, .width = 1600, .height = 1000});
    site_ = new LoopbackServer();
    site_->handle(provider);
    driver_ = new WebDriver({.binary = MQ_OAUTH_FIXTURE_APP,
                             .args = {"--automation", "--web-base", site_->url(""), "--client-secret", kSecret}});
    ASSERT_TRUE(X11Display::wait_until(
        [] {
          for (const auto& handle : driver_->window_handles()) {
            driver_->switch_to_window(handle);
            if (driver_->execute("return !!(window.fixture && window.fixture.ready && "
                                 "window.fixture.label === 'main')") == true) {
              main_ = handle;
              return true;
            }
          }
          return false;
        },
        std::chrono::seconds(60)));
    driver_->execute(
        "window.signIn = []; window.__MQ_NATIVE__.subscribe((event, payload) => { "
        "if (/^oauth-(github|gitee)-(code|closed)$/.test(event)) window.signIn.push([event, payload]); }); "
        // The shell hands a page only the events it says it listens to.
        "for (const provider of ['github', 'gitee']) for (const what of ['code', 'closed']) "
        "window.__MQ_NATIVE__.listen(`oauth-${provider}-${what}`); "
        "return true");
  }

  static void TearDownTestSuite() {
    delete driver_;
    delete site_;
    delete display_;
    fs::remove_all(home_);
  }

  void SetUp() override { driver_->switch_to_window(main_); }

  static Value call(const std::string& command, Value args = Value::object()) {
    driver_->switch_to_window(main_);
    return driver_->execute(
        "return window.__MQ_NATIVE__.invoke(arguments[0], arguments[1]).then("
        "v => ({ok: true, value: v}), e => ({ok: false, error: String(e)}))",
        Value::array({command, args}));
  }
  static Value ok(Value value) { return Value{{"ok", true}, {"value", std::move(value)}}; }

  // The events the main page has received since the last call.
  static Value take_events(std::size_t count) {
    driver_->switch_to_window(main_);
    Value events;
    X11Display::wait_until([&] {
      events = driver_->execute("return window.signIn");
      return events.size() >= count;
    });
    driver_->execute("window.signIn = []; return true");
    return events;
  }

  // The X window with this title (none: 0).
  static unsigned long window_titled(const std::string& title) {
    std::istringstream ids(display_->output_of({"sh", "-c", "xdotool search --name '^" + title + "$' || true"}));
    unsigned long id = 0;
    ids >> id;
    return id;
  }

  // The X window with this title once it is there (0 when it never comes).
  // xdotool's search dies on BadWindow when a window goes away during its
  // walk, which reads as no window, so the lookup is repeated until it finds
  // one.
  static unsigned long window_shown(const std::string& title) {
    unsigned long id = 0;
    X11Display::wait_until([&] { return (id = window_titled(title)) != 0; });
    return id;
  }

  static unsigned long transient_for(unsigned long window) {
    const std::string line = display_->output_of({"xprop", "-id", std::to_string(window), "WM_TRANSIENT_FOR"});
    const auto at = line.find("0x");
    return at == std::string::npos ? 0 : std::stoul(line.substr(at), nullptr, 16);
  }

  // Waits for the sign-in window's page and switches WebDriver to it; its
  // address.
  static std::string enter_sign_in_window() {
    std::string address;
    const std::string authorize = site_->url("/login/oauth/authorize");
    X11Display::wait_until(
        [&] {
          for (const auto& handle : driver_->window_handles()) {
            if (handle == main_) continue;
            Value href;
            try {
              driver_->switch_to_window(handle);
              href = driver_->execute(
                  "return document.readyState === 'complete' && document.forms.length ? location.href : null");
            } catch (const std::runtime_error&) {
              continue;  // a window that went meanwhile
            }
            if (href.is_string() && href.get<std::string>().starts_with(authorize)) {
              address = href.get<std::string>();
              return true;
            }
          }
          return false;
        },
        std::chrono::seconds(30));
    return address;
  }

  // Fills the provider's form in the current window and sends it.
  static void answer(const std::string& code, const std::string& state, const std::string& error = "") {
    driver_->execute(
        "const f = document.forms[0]; f.code.value = arguments[0]; f.state.value = arguments[1]; "
        "f.error.value = arguments[2]; setTimeout(() => f.submit(), 0); return true",
        Value::array({code, state, error}));
  }

  static std::string state_of(const std::string& address) { return address.substr(address.rfind("&state=") + 7); }

  static bool asked_for(const std::string& path) {
    for (const auto& r : site_->log()) {
      if (r.path == path) return true;
    }
    return false;
  }

  static std::string program_log() {
    std::string text;
    for (const auto& entry : fs::recursive_directory_iterator(home_ / ".local/state")) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path());
      text += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return text;
  }

  static inline fs::path home_;
  static inline X11Display* display_ = nullptr;
  static inline LoopbackServer* site_ = nullptr;
  static inline WebDriver* driver_ = nullptr;
  static inline std::string main_;
};

TEST_F(SignInUi, TheCodeReachesThePageAndTheRedirectNeverLoads) {
  ASSERT_EQ(call("plugin:window|show", {{"label", "settings"}}), ok(nullptr));
  ASSERT_NE(window_shown("Settings"), 0u);
  ASSERT_EQ(call("open_github_oauth"), ok(nullptr));

  const std::string address = enter_sign_in_window();
  ASSERT_FALSE(address.empty());
  EXPECT_TRUE(address.starts_with(site_->url("/login/oauth/authorize?client_id=0123456789abcdef0123&scope=gist&state=")))
      << address;
  const unsigned long window = window_shown(kTitle);
  ASSERT_NE(window, 0u);
  EXPECT_NE(display_->output_of({"xdotool", "getwindowgeometry", std::to_string(window)}).find("Geometry: 1060x780"),
            std::string::npos);
  EXPECT_EQ(transient_for(window), window_shown("Settings"));
  // The provider's page gets nothing of ours.
  EXPECT_EQ(driver_->execute("return typeof (window.webkit && window.webkit.messageHandlers.mq)"), "undefined");
  std::ofstream(fs::path(MQ_TEST_OUTPUT_DIR) / "sign_in_window.png", std::ios::binary) << driver_->screenshot_png();

  answer("abc123", state_of(address));
  EXPECT_EQ(take_events(2), Value::array({Value::array({"oauth-github-code", "abc123"}),
                                          Value::array({"oauth-github-closed", nullptr})}));
  EXPECT_TRUE(X11Display::wait_until([] { return window_titled(kTitle) == 0; }));
  EXPECT_TRUE(asked_for("/login/oauth/answer"));
  EXPECT_FALSE(asked_for("/callback"));
  ASSERT_EQ(call("plugin:window|hide", {{"label", "settings"}}), ok(nullptr));
}

TEST_F(SignInUi, AForeignStateAnErrorAndASecondOpen) {
  // With settings hidden, the window belongs to main.
  ASSERT_EQ(call("open_github_oauth"), ok(nullptr));
  std::string address = enter_sign_in_window();
  ASSERT_FALSE(address.empty());
  EXPECT_EQ(transient_for(window_shown(kTitle)), window_shown("MirabelQuill"));

  // A code under another state is not ours: the redirect loads like any page.
  answer("forged1", "someone-elses-state");
  EXPECT_TRUE(X11Display::wait_until([] { return asked_for("/callback"); }));
  EXPECT_EQ(driver_->execute("return document.title"), "Callback");

  // Opening again ends the open window, which says so once.
  ASSERT_EQ(call("open_github_oauth"), ok(nullptr));
  EXPECT_EQ(take_events(1), Value::array({Value::array({"oauth-github-closed", nullptr})}));
  address = enter_sign_in_window();
  ASSERT_FALSE(address.empty());

  // The provider's refusal closes the window and hands over nothing.
  answer("", state_of(address), "access_denied");
  EXPECT_EQ(take_events(1), Value::array({Value::array({"oauth-github-closed", nullptr})}));
  EXPECT_TRUE(X11Display::wait_until([] { return window_titled(kTitle) == 0; }));

  // A long code, for the log's sake in the next test.
  ASSERT_EQ(call("open_github_oauth"), ok(nullptr));
  address = enter_sign_in_window();
  ASSERT_FALSE(address.empty());
  answer("Zq7Kx9Wm2Pv4Rt6Yb8Nc", state_of(address));
  EXPECT_EQ(take_events(2), Value::array({Value::array({"oauth-github-code", "Zq7Kx9Wm2Pv4Rt6Yb8Nc"}),
                                          Value::array({"oauth-github-closed", nullptr})}));
  EXPECT_EQ(driver_->execute("return window.signIn.length"), 0);
}

TEST_F(SignInUi, TheCodeBecomesTheStoredTokenAndTheLogKeepsTheSecrets) {
  EXPECT_EQ(call("exchange_github_code", {{"code", "Zq7Kx9Wm2Pv4Rt6Yb8Nc"}}), ok(kToken));
  const Value config = call("get_config");
  ASSERT_EQ(config.at("ok"), true);
  EXPECT_EQ(config.at("value").at("githubToken"), kToken);

  const auto log = site_->log();
  const auto exchange = std::find_if(log.begin(), log.end(),
                                     [](const HttpRequest& r) { return r.path == "/login/oauth/access_token"; });
  ASSERT_NE(exchange, log.end());
  EXPECT_NE(exchange->body.find(std::string("client_secret=") + kSecret), std::string::npos);
  EXPECT_NE(exchange->body.find("code=Zq7Kx9Wm2Pv4Rt6Yb8Nc"), std::string::npos);

  const std::string text = program_log();
  EXPECT_NE(text.find("[OAuth] Got authorization code for github: Zq7Kx9Wm"), std::string::npos);
  EXPECT_EQ(text.find("Zq7Kx9Wm2"), std::string::npos);
  EXPECT_EQ(text.find(kToken), std::string::npos);
  EXPECT_EQ(text.find(kSecret), std::string::npos);
}

TEST_F(SignInUi, TheProgramEndsCleanly) {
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
}  // namespace mq::oauth
