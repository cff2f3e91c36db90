// What a page of the running program can reach, tried from the pages
// themselves as an injected script would: the asset protocol serves the
// program's own files and answers 403 for everything else (the system's
// files, the key that seals the stored secrets); the code runners answer no
// window that runs no code; no answer holds a stored secret in clear; and
// the policy stops a page's request to the network before it connects.
//
// One program runs for the suite; the tests run in order.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "records/page_secrets.hpp"
#include "support/program.hpp"

namespace mq::app {
namespace {

namespace fs = std::filesystem;
using records::Value;
using testing::Program;
using testing::X11Display;

constexpr const char* kToken = "ghp_PlantedToken0123456789";

// A 1 x 1 PNG.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
    0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Every page the suite looks from: the five windows defined at build time
// and the toast, a pin and an image editor made at run time.
const char* const kPages[] = {"main", "settings", "search", "fillin", "clipboard", "toast", "pin_1", "editor_1"};

class PagePowersUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    program_ = new Program({.binary = MQ_APP, .name = "mq-page-powers-ui", .prepare = [](const fs::path& home) {
                              const fs::path data = home / ".local/share/com.mirabelquill.pro";
                              for (const auto& file : {data / "captures/frame.png", data / "clipboard-images/clip.png"}) {
                                fs::create_directories(file.parent_path());
                                std::ofstream(file, std::ios::binary)
                                    .write(reinterpret_cast<const char*>(kPng), sizeof kPng);
                              }
                            }});
    // A token stored through the settings page, sealed under the key.
    ASSERT_EQ(call("settings", "set_github_token", {{"token", kToken}}), Program::ok(nullptr));
    ASSERT_TRUE(fs::exists(secret_key())) << "no key was made";
    // The windows made at run time.
    ASSERT_EQ(call("main", "show_toast", {{"action", "copy"}}), Program::ok(nullptr));
    ASSERT_EQ(call("main", "create_pin_window", {{"imagePath", clip().string()}, {"width", 1}, {"height", 1}}),
              Program::ok("pin_1"));
    ASSERT_EQ(call("main", "create_editor_window", {{"imagePath", frame().string()}, {"width", 1}, {"height", 1}}),
              Program::ok("editor_1"));
    for (const char* label : {"toast", "pin_1", "editor_1"}) {
      ASSERT_TRUE(program_->wait_for_window(label, std::chrono::seconds(30))) << label;
    }
  }
  static void TearDownTestSuite() {
    delete program_;
    program_ = nullptr;
  }

  static Value call(const std::string& page, const std::string& command, Value args = Value::object()) {
    program_->in_window(page);
    return program_->call(command, std::move(args));
  }
  static Value js(const std::string& page, const std::string& body, Value args = Value::array()) {
    program_->in_window(page);
    return program_->driver().execute(body, std::move(args));
  }
  // "<status> <body length>" of the asset address of `file`, or "refused".
  static std::string fetch_asset(const std::string& page, const fs::path& file) {
    return js(page,
              "return fetch('asset://localhost/' + encodeURIComponent(arguments[0]))"
              ".then(r => r.arrayBuffer().then(b => r.status + ' ' + b.byteLength), e => 'refused')",
              Value::array({file.string()}))
        .get<std::string>();
  }
  static fs::path data() { return program_->home() / ".local/share/com.mirabelquill.pro"; }
  static fs::path frame() { return data() / "captures/frame.png"; }
  static fs::path clip() { return data() / "clipboard-images/clip.png"; }
  static fs::path secret_key() { return program_->home() / ".config/mirabelquill/secret.key"; }

  static inline Program* program_ = nullptr;
};

TEST_F(PagePowersUi, EveryPageReadsTheProgramsFilesAndNothingElse) {
  const std::string png = "200 " + std::to_string(sizeof kPng);
  for (const char* page : kPages) {
    EXPECT_EQ(fetch_asset(page, frame()), png) << page;
    EXPECT_EQ(fetch_asset(page, clip()), png) << page;
    EXPECT_EQ(fetch_asset(page, "/etc/passwd"), "403 0") << page;
    EXPECT_EQ(fetch_asset(page, secret_key()), "403 0") << page;
    EXPECT_EQ(fetch_asset(page, data() / "captures/../../../../.config/mirabelquill/secret.key"), "403 0") << page;
  }
  program_->in_window("pin_1");
  program_->screenshot(MQ_TEST_OUTPUT_DIR, "page_powers_pin");
}

TEST_F(PagePowersUi, CodeRunsOnlyFromThePagesThatRunCode) {
  for (const char* page : kPages) {
    if (std::string_view(page) == "main") continue;  // under automation the suites drive the back end from it
    EXPECT_EQ(call(page, "run_shell", {{"code", "echo hi"}}),
              Program::refused(std::string("run_shell not allowed on window \"") + page + "\""));
  }
  // What a page does call still answers, and an unknown name is refused alike.
  EXPECT_EQ(call("toast", "get_toast_state").at("ok"), true);
  EXPECT_EQ(call("clipboard", "get_clipboard_config").at("ok"), true);
  EXPECT_EQ(call("clipboard", "no_such_command"),
            Program::refused("no_such_command not allowed on window \"clipboard\""));
}

TEST_F(PagePowersUi, NoPageSeesAStoredSecret) {
  const std::string marker(records::kSecretMarker);
  for (const char* page : kPages) {
    const Value config = call(page, "get_config");
    ASSERT_EQ(config.at("ok"), true) << page;
    EXPECT_EQ(config.dump().find(kToken), std::string::npos) << page;
    EXPECT_EQ(config.at("value").at("githubToken"), marker) << page;
  }
  // The settings saved back as a page got them keep the token stored.
  Value config = call("settings", "get_config").at("value");
  config["minimize"] = true;
  ASSERT_EQ(call("settings", "set_config", {{"config", config}}), Program::ok(nullptr));
  EXPECT_EQ(call("settings", "get_config").at("value").at("githubToken"), marker);
}

TEST_F(PagePowersUi, APageConnectsToNoServer) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  for (const char* page : {"main", "clipboard"}) {
    for (const std::string& url : {"https://127.0.0.1:" + port + "/", "http://127.0.0.1:" + port + "/"}) {
      EXPECT_EQ(js(page, "return fetch(arguments[0]).then(r => 'answered', e => 'blocked')", Value::array({url})),
                "blocked")
          << page << " " << url;
    }
    EXPECT_EQ(js(page,
                 "return new Promise((done) => { try { const s = new WebSocket(arguments[0]);"
                 " s.onerror = () => done('blocked'); s.onopen = () => done('open'); } catch (e) { done('blocked'); } })",
                 Value::array({"wss://127.0.0.1:" + port + "/"})),
              "blocked")
        << page;
  }
  // Nothing knocked.
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
  EXPECT_EQ(errno, EAGAIN);
  ::close(listener);
}

}  // namespace
}  // namespace mq::app
