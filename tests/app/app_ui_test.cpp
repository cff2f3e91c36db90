// The program itself under Xvfb with a home of its own, driven through
// WebKit's WebDriver: start-up and its log, the windows, commands from a
// page, text recognition from a page (Tesseract and the model pipeline), the
// toast, screen capture, the data reset, an abbreviation typed into a
// terminal, a second instance, and a fatal error.
//
// One program runs for the suite; the tests run in order, the last one ends
// it with a fatal signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "keyboard/x11_terminal.hpp"
#include "ocr/paddle/test_models.hpp"
#include "support/program.hpp"

namespace mq::app {
namespace {

namespace fs = std::filesystem;
using records::Value;
using testing::Program;
using testing::X11Display;

// The tests drive one running program through its fixture: each picks a window, sends commands
// from the page in it, then checks the JSON reply, the log files or what X11 tools see on the
// screen. State carries over from test to test (the chosen window, settings, the store, the last
// expansion), so the reset comes before the snippet tests and the crash stays last. Results that
// arrive on another thread or process are polled, while command replies are compared at once. This
// helper returns empty text for a file it can't open, so a search for an expected line then fails.
std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Holds nothing per test: every member is static and forwards to the shared program, so a test
// that changes a setting or switches the window changes it for the tests after it.
class ProgramUi : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, not before each one, so the start-up log checked
  // first and the crash checked last belong to the same process.
  static void SetUpTestSuite() { program_ = new Program({.binary = MQ_APP, .name = "mq-app-ui"}); }
  static void TearDownTestSuite() {
    delete program_;
    program_ = nullptr;
  }

  static fs::path logs() { return program_->logs(); }
  static fs::path store() { return program_->store(); }
  static const fs::path& home() { return program_->home(); }
  static X11Display& display() { return program_->display(); }
  static void in_window(const std::string& label) { program_->in_window(label); }
  // Without arguments the command gets an empty JSON object, not null, and a command's missing key
  // is then reported by name.
  static Value call(const std::string& command, Value args = Value::object()) {
    return program_->call(command, std::move(args));
  }
  static Value ok(Value value) { return Program::ok(std::move(value)); }
  static Value refused(std::string error) { return Program::refused(std::move(error)); }
  static std::string screenshot(const std::string& name) { return program_->screenshot(MQ_TEST_OUTPUT_DIR, name); }

  static inline Program* program_ = nullptr;
};

TEST_F(ProgramUi, SetupRunsItsStepsInOrderAndTheBackEndIsReady) {
  in_window("main");
  // Asked before the log is read: the last line expected below reports this same flag being set,
  // so a true answer means the steps have run.
  EXPECT_EQ(call("get_setup_status"), ok({{"backendReady", true}}));
  const std::string log = read(logs() / "mirabelquill.log");
  // The position from which the next line is searched. It only moves forward, which turns a list
  // of searches into a check of order.
  std::size_t at = 0;
  for (const std::string& expected : std::vector<std::string>{
           "[mirabelquill_lib] [Setup] Starting application setup...",
           "[mirabelquill_lib::setup] [Setup] ===== Path Diagnostics =====",
           "[mirabelquill_lib::setup] [Setup] OS: linux",
           "[mirabelquill_lib::setup] [Setup] Database path: " + store().string(),
           "[mirabelquill_lib::setup] [Setup] Database initialized successfully",
           "[mirabelquill_lib::setup] [Setup] Root group ready: group_root_id_local",
           "[mirabelquill_lib] [Setup] DbState registered successfully",
           "[mirabelquill_lib::setup] [Setup] Initializing keyboard...",
           "[mirabelquill_lib::setup] [Setup] Accessibility permission: true",
           "[mirabelquill_lib::setup] [Setup] Starting keyboard listener...",
           "[mirabelquill_lib::setup] [Setup] Creating system tray...",
           "[mirabelquill_lib::setup] [Setup] Initializing global hotkeys...",
           "[mirabelquill_lib::setup] [Setup] Triggers initialized successfully",
           "[mirabelquill_lib::setup] [Setup] Initializing stats manager...",
           "[mirabelquill_lib::setup] [Setup] Applied mica to search window",
           "[mirabelquill_lib::setup] [Setup] Applied mica to fillin window",
           "[mirabelquill_lib] MirabelQuill Pro initialized successfully",
           "[mirabelquill_lib::setup] [Setup] Backend ready flag set to true",
       }) {
    // The level tag in front and the newline behind pin the whole message: a line of another
    // level, or a longer one that merely starts with the same text, does not match.
    const auto found = log.find("][INFO]" + expected + "\n", at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << expected << "\n" << log;
    // Moves past the start of this match, so the same log line can't answer twice and the next
    // step has to be logged later.
    at = found + expected.size();
  }
  // From the threads setup started: the statistics worker and the hook.
  EXPECT_NE(log.find("[INFO][mirabelquill_lib::stats] [Stats] Background worker started\n"), std::string::npos);
  // Searched from the top instead of from `at`, since a thread's line may fall between any two of
  // the steps above.
  EXPECT_NE(log.find("[Listener] Entering the input hook\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(store() / "conf"));
  EXPECT_TRUE(fs::exists(store() / "db"));
  // One log file, every line once.
  EXPECT_FALSE(fs::exists(logs() / "MirabelQuill.log"));
  // First and last occurrence at the same place means there is exactly one; the loop above has
  // already proved that there is at least one.
  EXPECT_EQ(log.find("Starting application setup"), log.rfind("Starting application setup"));
}

TEST_F(ProgramUi, TheMainWindowAloneIsVisible) {
  in_window("main");
  EXPECT_EQ(call("plugin:window|is_visible", {{"label", "main"}}), ok(true));
  for (const char* label : {"settings", "search", "fillin", "clipboard"}) {
    EXPECT_EQ(call("plugin:window|is_visible", {{"label", label}}), ok(false)) << label;
  }
  // The page paints some time after its text is in place: wait for a
  // screenshot that is not blank.
  std::string shot;
  // Declared outside the lambda so that the failure message shows the last attempt's count and
  // file.
  std::size_t colours = 0;
  EXPECT_TRUE(X11Display::wait_until([&] {
    shot = screenshot("program_main");
    colours = Program::colour_count(shot);
    return colours > 3;
  })) << "the screenshot looks blank (" << colours << " colours): " << shot;
}

TEST_F(ProgramUi, CommandsFromAPage) {
  in_window("main");
  EXPECT_EQ(call("no_such_command"), refused("Command no_such_command not found"));
  // The arguments are an object without the key, so the refusal must name both the command and the
  // key, word for word.
  EXPECT_EQ(call("set_minimize", Value::object()),
            refused("invalid args `minimize` for command `set_minimize`: command set_minimize missing required key "
                    "minimize"));
  EXPECT_EQ(call("health_check"), ok(true));
  EXPECT_EQ(call("get_cpu_arch"), ok("x86_64"));
  EXPECT_EQ(call("get_system_theme"), ok("light"));
  const Value info = call("get_path_info");
  EXPECT_EQ(info.at("value").at("dbPath"), store().string()) << info;
  EXPECT_EQ(info.at("value").at("logPath"), logs().string());
  EXPECT_EQ(call("get_config").at("value").at("accountType"), "local");
  // The file is read straight after the reply, without polling, so the command must have written
  // the text before it answers.
  ASSERT_EQ(call("write_frontend_error", {{"error", "TypeError: page broke\n    at render"}}), ok(nullptr));
  EXPECT_NE(read(logs() / "panic.log").find("TypeError: page broke\n    at render\n"), std::string::npos);
}

// Standard Base64 with padding, taking three bytes to four characters. "Ma" gives the group
// 0x4D6100, whose six-bit parts are 19, 22 and 4, so the result is "TWE="; empty input gives empty
// text.
std::string base64_of(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // The first byte goes to the top of a 24-bit group; bytes missing at the end stay zero bits.
    std::uint32_t group = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
    // The cast matters for image data: where char is signed, a byte from 0x80 up would be
    // sign-extended and set the bits of the byte before it.
    if (left > 1) group |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    // With one byte left the third and fourth characters are padding, with two left only the
    // fourth.
    out += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return out;
}

// As the capture page does: the Tesseract program chosen in the capture
// settings, then a screenshot's PNG in Base64 with the page's languages.
TEST_F(ProgramUi, TextIsRecognizedFromAPage) {
  in_window("main");
  // The whole configuration is read, changed in one field and sent back, so the other capture
  // settings keep their values.
  Value config = call("get_capture_config").at("value");
  config["ocrProvider"] = "tesseract";
  ASSERT_EQ(call("set_capture_config", {{"config", config}}), ok(nullptr));
  const Value reply = call("extract_text_from_image", {{"base64", base64_of(read(fs::path(MQ_OCR_FIXTURES) / "lines.png"))},
                                                       {"languages", Value::array({"zh", "en"})}});
  // Stops here on a refusal and prints it, before the value is taken apart below.
  ASSERT_EQ(reply.at("ok"), true) << reply;
  const std::string text = reply.at("value").at("text");
  EXPECT_NE(text.find("The quick brown fox jumps over the lazy dog."), std::string::npos) << text;
}

// The model pipeline in the program: the test models in its models folder,
// "paddle" chosen, the same page call.
TEST_F(ProgramUi, TextIsRecognizedByTheModelPipelineFromAPage) {
  in_window("main");
  const std::string folder = call("get_ocr_models_dir").at("value");
  // Checked before anything is written: the models may only be laid out below the test's own home,
  // never in another folder.
  ASSERT_TRUE(folder.starts_with(home().string())) << folder;
  ocr::paddle::testing::lay_out_models(folder, records::PaddleModelVersion::Server);
  Value config = call("get_capture_config").at("value");
  // Replaces the provider the previous test left in the settings; without this the same call would
  // still run Tesseract.
  config["ocrProvider"] = "paddle";
  ASSERT_EQ(call("set_capture_config", {{"config", config}}), ok(nullptr));
  const Value reply =
      call("extract_text_from_image", {{"base64", base64_of(read(fs::path(MQ_OCR_FIXTURES) / "lines.png"))}});
  ASSERT_EQ(reply.at("ok"), true) << reply;
  std::string text = reply.at("value").at("text");
  // Spaces are dropped, so the test depends on the characters and the line end but not on how the
  // models space the words.
  std::erase(text, ' ');
  EXPECT_NE(text.find("Thequickbrownfoxjumpsoverthelazydog.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("今天天气很好，我们去公园散步。"), std::string::npos) << text;
}

TEST_F(ProgramUi, TrayUpdatesAndApplicationListAreThere) {
  in_window("main");
  const std::string log = read(logs() / "mirabelquill.log");
  EXPECT_EQ(log.find("System tray: not part of this build"), std::string::npos) << log;
  EXPECT_EQ(log.find("Installed applications list: not part of this build"), std::string::npos);
  EXPECT_TRUE(fs::exists(home() / ".local/share/com.mirabelquill/icons/mirabelquill-tray.png"));
  // The language setter rebuilds the real tray's menu.
  const Value language = call("get_config").at("value").at("language");
  // Sends back the language just read, so the menu is rebuilt while the setting stays the same for
  // later tests.
  EXPECT_EQ(call("set_language", {{"language", language}}), ok(nullptr));
  EXPECT_EQ(call("get_current_version"), ok("5.3.2"));
  EXPECT_TRUE(call("get_app_list").at("value").is_array());
  EXPECT_EQ(call("refresh_app_cache"), ok(nullptr));
}

TEST_F(ProgramUi, TheMainWindowHotkeyHidesAndShowsIt) {
  in_window("main");
  const std::string log = read(logs() / "mirabelquill.log");
  EXPECT_NE(log.find("[INFO][mirabelquill_lib::hotkey] [Hotkey] Registering main window hotkey: Alt+Shift+H -> "
                     "Alt+Shift+H\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[INFO][mirabelquill_lib::hotkey] [Hotkey] Global hotkeys initialized\n"), std::string::npos);
  EXPECT_EQ(log.find("[Hotkey] Failed to register"), std::string::npos);
  // The setter's registration is answered by the real grabs.
  EXPECT_EQ(call("set_toggle_main_window_hotkey", {{"hotkey", "Alt+Shift+H"}}), ok(nullptr));
  // Asks the program through the main window's page, which still answers while that window is
  // hidden.
  const auto visible = [] { return call("plugin:window|is_visible", {{"label", "main"}}).at("value"); };
  ASSERT_EQ(display().run({"xdotool", "key", "alt+shift+h"}), 0);
  // The hidden state is awaited before the second press, so the two toggles can't run into each
  // other. Comparing with false means that a null value does not count as hidden.
  EXPECT_TRUE(X11Display::wait_until([&] { return visible() == false; }));
  ASSERT_EQ(display().run({"xdotool", "key", "alt+shift+h"}), 0);
  // Also leaves the main window visible again for the tests that follow.
  EXPECT_TRUE(X11Display::wait_until([&] { return visible() == true; }));
}

TEST_F(ProgramUi, ToastIsPlacedOnTheMonitor) {
  in_window("main");
  ASSERT_EQ(call("show_toast", {{"action", "sync"}}), ok(nullptr));
  EXPECT_EQ(call("get_toast_state"), ok({{"status", "loading"}, {"action", "sync"}}));
  // 1280 x 800: (1280 - 160) / 2 = 560, 800 - 270 = 530.
  std::string geometry;
  // The window appears some time after the command's reply. While none matches, xdotool fails and
  // the exception counts as "not yet".
  ASSERT_TRUE(X11Display::wait_until([&] {
    try {
      geometry = display().output_of({"xdotool", "search", "--onlyvisible", "--name", "^Toast$", "getwindowgeometry"});
    } catch (const std::exception&) {
      return false;
    }
    return geometry.find("Position: 560,530") != std::string::npos;
  })) << geometry;
  // With its top at 530 and a height of 120 the toast ends at 650, which is 150 pixels above the
  // bottom of the screen.
  EXPECT_NE(geometry.find("Geometry: 160x120"), std::string::npos) << geometry;
  // The toast shows its page, with the bridge.
  ASSERT_TRUE(program_->wait_for_window("toast"));
  program_->in_window("toast");
  EXPECT_EQ(program_->driver().execute("return location.hash"), "#/toast?action=sync");
  screenshot("program_toast");
  // The driver stays on the window chosen last, so it is moved back from the toast before the next
  // commands.
  in_window("main");
  ASSERT_EQ(call("finish_toast"), ok(nullptr));
  EXPECT_EQ(call("get_toast_state"), ok({{"status", "success"}, {"action", "sync"}}));
}

TEST_F(ProgramUi, ScreenCaptureReachesTheScreen) {
  in_window("main");
  EXPECT_NE(program_->log().find("[ScreenGrabber] Monitor cache preheated: 1 monitors"), std::string::npos);
  EXPECT_EQ(call("check_screen_capture_permission"), ok(true));
  // Xvfb's one output is RandR's one monitor.
  const Value monitors = call("get_monitors").at("value");
  // Exactly one entry is required before the first is indexed below.
  ASSERT_EQ(monitors.size(), 1u) << monitors;
  for (const char* key : {"name", "x", "y", "width", "height", "scale_factor"}) {
    // The two literals join into one JSON object. Looking it up key by key names the field that
    // differs and lets further fields pass.
    EXPECT_EQ(monitors[0].at(key), Value::parse(R"({"name":"screen","x":0,"y":0,"width":1280,"height":800,)"
                                                R"("scale_factor":1.0})").at(key))
        << key;
  }
  // Into the shell's data folder.
  const Value shot = call("capture_fullscreen").at("value");
  const fs::path file = shot.at("path").get<std::string>();
  // This folder's name ends in ".pro", unlike the one that holds the tray icon.
  EXPECT_EQ(file.parent_path(), home() / ".local/share/com.mirabelquill.pro/captures") << shot;
  EXPECT_EQ(shot.at("width"), 1280);
  EXPECT_EQ(shot.at("height"), 800);
  EXPECT_GT(fs::file_size(file), 12u);
  // The last pixel of a 1280 x 800 screen, since coordinates start at 0; an off-by-one in the
  // pixel lookup would fall outside.
  ASSERT_EQ(display().run({"xdotool", "mousemove", "1279", "799"}), 0);
  const std::string color = call("get_pixel_color").at("value").get<std::string>();
  // "#" and six digits make 7 characters, and ",1279,799" makes 9. The colour itself is left open.
  EXPECT_TRUE(color.size() == 7 + 9 && color[0] == '#' && color.ends_with(",1279,799")) << color;
}

TEST_F(ProgramUi, ResetLeavesAFreshStore) {
  in_window("main");
  ASSERT_EQ(call("db_put", {{"key", "written_before"}, {"value", "1"}}), ok(nullptr));
  ASSERT_EQ(call("reset_app"), ok(nullptr));
  // A key that is absent answers null as a success, not as a refusal.
  EXPECT_EQ(call("db_get", {{"key", "written_before"}}), ok(nullptr));
  // The reset must create the root group again: the snippet tests below put their snippets into
  // it.
  EXPECT_NE(call("db_get", {{"key", "group_root_id_local"}}).at("value"), nullptr);
  ASSERT_EQ(call("db_put", {{"key", "written_after"}, {"value", "2"}}), ok(nullptr));
  EXPECT_EQ(call("db_get", {{"key", "written_after"}}), ok("2"));
}

// After the reset: the listener's trigger check reads whichever store is
// open now.
TEST_F(ProgramUi, AnAbbreviationTypedInAnotherApplicationExpands) {
  in_window("main");
  EXPECT_EQ(call("is_keyboard_running"), ok(true));
  // Holds only while no earlier test has expanded anything, as does the total of 1 at the end.
  EXPECT_EQ(call("get_last_expanded"), ok(nullptr));
  // With a trigger key needed, the space typed after "sig" sets off the expansion and is used up:
  // the text expected below has no space after "regards".
  ASSERT_EQ(call("set_enable_need_trigger_key", {{"enable", true}}), ok(nullptr));
  ASSERT_EQ(call("set_enable_sound", {{"enable", false}}), ok(nullptr));
  const std::string raw =
      R"({"public":false,"description":"","files":[{"filename":"sig","content":"Best regards","env":"plain","abbr":"sig"}]})";
  // The snippet travels as a string that itself holds JSON, not as a nested object.
  ASSERT_EQ(call("create_snippet", {{"rawSnippet", raw}, {"groupId", "group_root_id_local"}}).at("ok"), true);

  // Opened before typing, because xdotool sends its keys to whichever window has the focus.
  keyboard::testing::Terminal terminal(display(), "app-expansion");
  ASSERT_EQ(display().run({"xdotool", "type", "hello sig "}), 0);
  Value last;
  // The assignment inside the condition keeps the reply that ended the wait, for the checks below.
  ASSERT_TRUE(X11Display::wait_until([&] { return (last = call("get_last_expanded").at("value")) != nullptr; }));
  EXPECT_EQ(last.at("abbr"), "sig");
  EXPECT_EQ(last.at("content"), "Best regards");
  // Pressed only once the expansion is reported, so that the line ends after the inserted content.
  ASSERT_EQ(display().run({"xdotool", "key", "Return"}), 0);
  EXPECT_TRUE(X11Display::wait_until([&] { return terminal.contents() == "hello Best regards\n"; }))
      << terminal.contents();
  // Polled because the statistics have a background worker of their own and may lag behind the
  // text.
  EXPECT_TRUE(X11Display::wait_until(
      [&] { return call("get_usage_stats").at("value").at("total_expansions") == 1; }));
}

// The user types on without waiting for the expansion, with no trigger key:
// the keys after the abbreviation come after the content, in order, and the
// user's clipboard is back afterwards.
TEST_F(ProgramUi, TypingOnThroughAnExpansionKeepsEveryKeyInOrder) {
  in_window("main");
  // Now the abbreviation expands by itself, so the space after "brq" is ordinary text and must
  // survive in front of "world".
  ASSERT_EQ(call("set_enable_need_trigger_key", {{"enable", false}}), ok(nullptr));
  ASSERT_EQ(call("set_enable_sound", {{"enable", false}}), ok(nullptr));
  const std::string raw =
      R"({"public":false,"description":"","files":[{"filename":"brq","content":"Best regards, Quill","env":"plain","abbr":"brq"}]})";
  ASSERT_EQ(call("create_snippet", {{"rawSnippet", raw}, {"groupId", "group_root_id_local"}}).at("ok"), true);
  // printf adds no newline, so the clipboard can be compared with exactly these words later.
  ASSERT_EQ(display().run({"sh", "-c", "printf %s 'user text' | xclip -i -selection clipboard"}), 0);

  keyboard::testing::Terminal terminal(display(), "app-typing-on");
  // At 20 ms a key the 15 characters take about 300 ms, so " world" is being typed while the
  // expansion is under way.
  ASSERT_EQ(display().run({"xdotool", "type", "--delay", "20", "hello brq world"}), 0);
  const auto clipboard = [&] {
    try {
      return display().output_of({"xclip", "-o", "-selection", "clipboard"});
    } catch (const std::runtime_error&) {
      // xclip fails when the clipboard has no text to give; that reads as empty and the wait goes
      // on.
      return std::string();
    }
  };
  ASSERT_TRUE(X11Display::wait_until([&] {
    const Value last = call("get_last_expanded").at("value");
    // The abbreviation is compared because "sig" from the previous test may still be the last one
    // reported. The clipboard alone would prove nothing, as it holds this text before the
    // expansion starts too.
    return last != nullptr && last.at("abbr") == "brq" && clipboard() == "user text";
  }));
  ASSERT_EQ(display().run({"xdotool", "key", "Return"}), 0);
  EXPECT_TRUE(X11Display::wait_until([&] { return terminal.contents() == "hello Best regards, Quill world\n"; }))
      << terminal.contents();
}

TEST_F(ProgramUi, ASecondInstanceFindsTheStoreLocked) {
  // Between fork and exec the child makes only plain system calls, since locks held by other
  // threads of the test process would stay locked in its copy.
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(MQ_APP, MQ_APP, nullptr);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code has a meaning only after a normal exit; a child ended by a signal stops the test
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  // The child's own 127 stands for a failed exec, so it can't be mistaken for the program's
  // refusal to start.
  EXPECT_EQ(WEXITSTATUS(status), 101);
  // Both instances log to the same folder, so the second one's lines are found in the first one's
  // file.
  const std::string log = read(logs() / "mirabelquill.log");
  const auto critical = log.find("[ERROR][mirabelquill_lib::setup] [Setup] CRITICAL: Failed to initialize database: ");
  ASSERT_NE(critical, std::string::npos) << log;
  const auto path = log.find("[ERROR][mirabelquill_lib::setup] [Setup] DB path: " + store().string(), critical);
  // Each search starts at the line before, which checks the order. If the path line is missing,
  // the search starts at npos and finds nothing, so this check fails as well.
  EXPECT_NE(log.find("[Setup] Please check if the path is accessible and writable", path), std::string::npos);
  EXPECT_NE(read(logs() / "panic.log").find("Message: Failed to initialize database: "), std::string::npos);
}

TEST_F(ProgramUi, AFatalErrorIsRecorded) {
  const pid_t program = program_->pid();
  // kill() with 0 would signal the test's own process group, and with -1 every process it may
  // reach.
  ASSERT_GT(program, 0);
  ASSERT_EQ(::kill(program, SIGSEGV), 0);
  // Signal 0 sends nothing and only asks whether the process exists. One that has ended but was
  // not yet waited for still exists, so this also needs the program to be reaped.
  EXPECT_TRUE(X11Display::wait_until([&] { return ::kill(program, 0) != 0; }, std::chrono::seconds(30)));
  const std::string panic = read(logs() / "panic.log");
  EXPECT_NE(panic.find("Message: fatal signal 11 (SIGSEGV)\nBacktrace:\n"), std::string::npos) << panic;
}

}  // namespace
}  // namespace mq::app
