// The small windows in the running program under Xvfb: the search window
// opened by its hotkey inserts a snippet into a terminal or copies it, a
// snippet with a field goes through the fill-in form, rich content in the
// form runs nothing, an answer to an unknown request is refused, and the
// toast shows a failed action and closes itself.
//
// One program runs for the suite; the tests run in order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "keyboard/x11_terminal.hpp"
#include "records/kit.hpp"
#include "support/program.hpp"

namespace mq::app {
namespace {

using records::Value;
using testing::Program;
using testing::X11Display;

class SmallWindowsUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    program_ = new Program({.binary = MQ_APP, .name = "mq-small-windows-ui"});
    // The pages listen for their events once they are past the readiness
    // gate and mounted: an event sent earlier is lost.
    for (const char* label : {"search", "fillin"}) {
      program_->in_window(label);
      ASSERT_TRUE(page_until(std::string("return document.querySelector('[data-window=") + label + "]') !== null"))
          << label << " did not mount its page";
    }
    program_->in_window("main");
    // Every window follows the stored language: English texts.
    program_->driver().execute("localStorage.setItem('mirabelquill-language', '\"en\"')");
    ASSERT_EQ(call("set_enable_sound", {{"enable", false}}), Program::ok(nullptr));
    for (const auto& [description, content, env] : {
             std::tuple{"Signature", "Best regards", "plain"},
             std::tuple{"Greeting", "Hello %filltext&name=who%!", "plain"},
             std::tuple{"Rich", "<b>Hi %filltext&name=x% there</b><img src=x onerror=\"window.mqPwned=1\">", "rich"},
         }) {
      const Value raw = Value{{"public", false},
                              {"description", description},
                              {"files", Value::array({Value{{"filename", std::string(description) + ".txt"},
                                                            {"content", content},
                                                            {"env", env},
                                                            {"abbr", ""}}})}};
      const Value made =
          call("create_snippet", {{"rawSnippet", records::write_json(raw)}, {"groupId", "group_root_id_local"}});
      ASSERT_EQ(made.at("ok"), true) << made;
      file_keys_[description] = made.at("value").at("files").at(0).get<std::string>();
    }
  }
  static void TearDownTestSuite() {
    delete program_;
    program_ = nullptr;
  }

  static X11Display& display() { return program_->display(); }
  static Value call(const std::string& command, Value args = Value::object()) {
    return program_->call(command, std::move(args));
  }
  static Value page(const std::string& script) { return program_->driver().execute(script); }
  // Waits until `script` answers true in the current window's page. The
  // limits are generous: a loaded machine without a GPU paints slowly.
  static bool page_until(const std::string& script, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return X11Display::wait_until([&] { return page(script) == true; }, limit);
  }
  // The current window's page once it has painted what its document holds
  // now (two animation frames: a screenshot shows the last painted frame).
  // A window shown for the first time may take seconds to paint on a busy
  // machine without a GPU, so this waits by polling, not in one script call.
  static std::string screenshot(const std::string& name) {
    page("window.mqPainted = false; requestAnimationFrame(() => requestAnimationFrame(() => { window.mqPainted = true; }))");
    EXPECT_TRUE(page_until("return window.mqPainted === true", std::chrono::seconds(120))) << name << " never painted";
    return program_->screenshot(MQ_TEST_OUTPUT_DIR, name);
  }

  // Opens the search window with its hotkey over the focused application and types `query`.
  static void search_for(const std::string& query) {
    ASSERT_EQ(display().run({"xdotool", "key", "alt+shift+f"}), 0);
    program_->in_window("search");
    ASSERT_TRUE(page_until("return document.activeElement?.tagName === 'INPUT'")) << "the search input has no focus";
    ASSERT_EQ(display().run({"xdotool", "type", "--delay", "30", query}), 0);
    ASSERT_TRUE(page_until("return document.querySelectorAll('[data-testid=search-row]').length === 1"))
        << page("return document.body.innerText");
  }

  // A terminal whose file no other run of this suite shares.
  static std::unique_ptr<keyboard::testing::Terminal> terminal(const std::string& name) {
    return std::make_unique<keyboard::testing::Terminal>(display(), name + "-" + std::to_string(::getpid()),
                                                         "stty -icanon; ");
  }
  static bool terminal_shows(const keyboard::testing::Terminal& t, const std::string& text) {
    return X11Display::wait_until([&] { return t.contents() == text; }, std::chrono::seconds(30));
  }

  static inline Program* program_ = nullptr;
  static inline std::map<std::string, std::string> file_keys_;
};

TEST_F(SmallWindowsUi, TheSearchWindowInsertsTheChosenSnippet) {
  const auto xterm = terminal("search-insert");
  search_for("regards");
  EXPECT_EQ(page("return document.querySelector('[data-testid=search-row]').textContent.includes('Signature')"), true);
  const std::string shot = screenshot("search_hits");
  EXPECT_GT(Program::colour_count(shot), 3u) << shot;
  ASSERT_EQ(display().run({"xdotool", "key", "Return"}), 0);
  EXPECT_TRUE(terminal_shows(*xterm, "Best regards")) << xterm->contents();
  EXPECT_EQ(call("plugin:window|is_visible", {{"label", "search"}}), Program::ok(false));
  // Cleared once the insert succeeded.
  EXPECT_EQ(page("return document.querySelector('[data-window=search] input').value"), "");
}

TEST_F(SmallWindowsUi, ShiftReturnPutsTheSnippetOnTheClipboard) {
  const auto xterm = terminal("search-copy");
  search_for("regards");
  ASSERT_EQ(display().run({"xdotool", "key", "shift+Return"}), 0);
  std::string clipboard;
  EXPECT_TRUE(X11Display::wait_until([&] {
    try {
      clipboard = display().output_of({"xclip", "-o", "-selection", "clipboard"});
    } catch (const std::exception&) {
      return false;
    }
    return clipboard == "Best regards";
  }, std::chrono::seconds(30))) << clipboard;
  EXPECT_EQ(xterm->contents(), "");
}

TEST_F(SmallWindowsUi, ASnippetWithAFieldIsFilledInBeforeItIsInserted) {
  const auto xterm = terminal("fillin-insert");
  search_for("Hello");
  ASSERT_EQ(display().run({"xdotool", "key", "Return"}), 0);
  ASSERT_TRUE(program_->wait_for_window("fillin", std::chrono::seconds(30)));
  program_->in_window("fillin");
  ASSERT_TRUE(page_until("return document.activeElement?.placeholder === 'who'"))
      << page("return document.body.innerText");
  ASSERT_EQ(display().run({"xdotool", "type", "--delay", "30", "World"}), 0);
  ASSERT_TRUE(page_until("return document.activeElement?.value === 'World'"));
  const std::string shot = screenshot("fillin_form");
  EXPECT_GT(Program::colour_count(shot), 3u) << shot;
  ASSERT_EQ(display().run({"xdotool", "key", "ctrl+Return"}), 0);
  EXPECT_TRUE(terminal_shows(*xterm, "Hello World!")) << xterm->contents();
  EXPECT_EQ(call("plugin:window|is_visible", {{"label", "fillin"}}), Program::ok(false));
}

TEST_F(SmallWindowsUi, RichContentInTheFormRunsNothing) {
  program_->in_window("main");
  ASSERT_EQ(call("run_copy_only", {{"fileKey", file_keys_.at("Rich")}}), Program::ok(nullptr));
  program_->in_window("fillin");
  ASSERT_TRUE(page_until("return document.querySelector('.mq-fillin-rich b input[placeholder=x]') !== null"))
      << page("return document.body.innerHTML");
  EXPECT_EQ(page("return document.querySelector('.mq-fillin-rich b').textContent"), "Hi  there");
  EXPECT_EQ(page("return new Promise(r => setTimeout(() => r(window.mqPwned === undefined), 300))"), true);
  EXPECT_EQ(page("return document.querySelector('.mq-fillin-rich img').hasAttribute('src')"), false);
  ASSERT_EQ(display().run({"xdotool", "key", "Escape"}), 0);
  EXPECT_TRUE(X11Display::wait_until(
      [&] { return call("plugin:window|is_visible", {{"label", "fillin"}}) == Program::ok(false); }));
}

TEST_F(SmallWindowsUi, AnAnswerToAnUnknownRequestIsRefused) {
  program_->in_window("fillin");
  EXPECT_EQ(call("submit_fillin", {{"requestId", "no-such-request"}, {"variables", Value::array()}}),
            Program::refused("No pending FillIn found for: no-such-request"));
}

TEST_F(SmallWindowsUi, TheToastShowsAFailedActionAndClosesItself) {
  const auto toast_text = [] {
    return page("return document.querySelector('.mq-toast-text')?.textContent ?? ''");
  };
  const auto toast_open = [] {
    program_->in_window("main");
    const Value labels = call("plugin:window|get_all_windows").at("value");
    return std::find(labels.begin(), labels.end(), Value("toast")) != labels.end();
  };
  program_->in_window("main");
  ASSERT_EQ(call("show_toast", {{"action", "copy"}}), Program::ok(nullptr));
  ASSERT_TRUE(program_->wait_for_window("toast", std::chrono::seconds(30)));
  program_->in_window("toast");
  ASSERT_TRUE(X11Display::wait_until([&] { return toast_text() == "Copying..."; }, std::chrono::seconds(30)))
      << toast_text();
  program_->in_window("main");
  ASSERT_EQ(call("close_toast"), Program::ok(nullptr));
  program_->in_window("toast");
  EXPECT_TRUE(X11Display::wait_until([&] { return toast_text() == "Copy failed"; }, std::chrono::seconds(5)))
      << toast_text();
  EXPECT_TRUE(X11Display::wait_until([&] { return !toast_open(); }, std::chrono::seconds(3)));

  ASSERT_EQ(call("show_toast", {{"action", "copy"}}), Program::ok(nullptr));
  ASSERT_TRUE(program_->wait_for_window("toast", std::chrono::seconds(30)));
  program_->in_window("main");
  ASSERT_EQ(call("finish_toast"), Program::ok(nullptr));
  program_->in_window("toast");
  EXPECT_TRUE(X11Display::wait_until([&] { return toast_text() == "Copied"; }, std::chrono::seconds(5)))
      << toast_text();
  EXPECT_TRUE(X11Display::wait_until([&] { return !toast_open(); }, std::chrono::seconds(3)));
}

}  // namespace
}  // namespace mq::app
