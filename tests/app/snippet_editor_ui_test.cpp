// The snippet editor in the running program under Xvfb: a line typed with
// real keys into the code editor is stored after the debounce, is there
// again after a reload, and is what the abbreviation expands to in a
// terminal; typing in a rich file stores HTML. The store is seeded through
// the program's own commands; the page is driven through WebDriver, and
// clicks and keys are real input from xdotool at the elements' places.
//
// One program runs for the suite; the tests run in order.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "keyboard/x11_terminal.hpp"
#include "records/kit.hpp"
#include "support/program.hpp"

namespace mq::app {
namespace {

using records::Value;
using testing::Program;
using testing::X11Display;

constexpr const char* kHelpers =
    "const treeRow = (label) => [...document.querySelectorAll('[role=\"treeitem\"]')]"
    ".find((r) => r.textContent === label);"
    "const listRow = (text) => [...document.querySelectorAll('[data-testid=\"snippet-list\"] [role=\"option\"]')]"
    ".find((r) => r.textContent.includes(text));"
    // Monaco draws spaces as no-break spaces.
    "const codeText = () => document.querySelector('.monaco-editor .view-lines')?.textContent.replaceAll('\\u00a0', ' ') ?? '';";

class SnippetEditorUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    program_ = new Program({.binary = MQ_APP,
                            .name = "mq-snippet-editor-ui",
                            .width = 1600,
                            .height = 1000,
                            .env = {{"LANG", "C.UTF-8"}, {"LANGUAGE", "en"}}});
    program_->in_window("main");
    program_->driver().execute("localStorage.setItem('mirabelquill-language', '\"en\"')");
    ASSERT_EQ(program_->call("set_enable_sound", {{"enable", false}}), Program::ok(nullptr));
    const Value root = call("get_root_group");
    group_ = call("create_group", {{"title", "Editor"}, {"superKey", root.at("key")}}).at("key").get<std::string>();
    const std::string big(100 * 1024 - 1, 'x');
    for (const auto& [name, content, env, abbr] : {
             std::tuple{"sig.txt", std::string("Best regards"), "plain", "sig"},
             std::tuple{"note.html", std::string("<p>Rich <b>text</b></p>"), "rich", ""},
             std::tuple{"big.txt", big, "plain", ""},
         }) {
      const Value raw = Value{{"public", false},
                              {"description", ""},
                              {"files", Value::array({Value{{"filename", name}, {"content", content}, {"env", env}, {"abbr", abbr}}})}};
      const Value made = call("create_snippet", {{"rawSnippet", records::write_json(raw)}, {"groupId", group_}});
      files_[name] = made.at("files").at(0).get<std::string>();
    }
    reload();
  }
  static void TearDownTestSuite() {
    const pid_t pid = program_->pid();
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      X11Display::wait_until([pid] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(10));
    }
    delete program_;
    program_ = nullptr;
  }
  void SetUp() override { program_->in_window("main"); }

  static Value js(const std::string& body) { return program_->driver().execute(std::string(kHelpers) + body); }
  // Reloads the page once the script has answered (a reload inside it ends
  // the call) and waits for the new page.
  static void reload() {
    js("window.mqOld = true; setTimeout(() => location.reload(), 50);");
    ASSERT_TRUE(X11Display::wait_until(
        [] {
          try {
            return js("return window.mqOld !== true && document.readyState === 'complete';").get<bool>();
          } catch (const std::exception&) {
            return false;  // between the pages
          }
        },
        std::chrono::seconds(30)));
  }
  static bool wait_for(const std::string& expression, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return X11Display::wait_until([&] { return js("return Boolean(" + expression + ");").get<bool>(); }, limit);
  }
  static Value call(const std::string& command, Value args = Value::object()) {
    Value answer = program_->call(command, std::move(args));
    EXPECT_TRUE(answer.at("ok").get<bool>()) << command << ": " << answer.dump();
    return answer.at("value");
  }
  static std::string content_of(const std::string& name) { return call("get_file", {{"key", files_.at(name)}}).at("content").get<std::string>(); }

  // Opens the snippet whose row shows `name` in the group "Editor".
  static void open(const std::string& name) {
    ASSERT_TRUE(wait_for("treeRow('Editor')")) << "the group never showed";
    // A click on the only selected group closes it: click until it is listed.
    bool listed = false;
    for (int attempt = 0; attempt < 3 && !listed; ++attempt) {
      js("if (!listRow('" + name + "')) treeRow('Editor').click()");
      listed = wait_for("listRow('" + name + "')", std::chrono::seconds(10));
    }
    ASSERT_TRUE(listed) << name << " is not listed";
    js("listRow('" + name + "').click()");
    ASSERT_TRUE(wait_for("document.querySelector(\"[data-field='filename'] input, input[data-field='filename']\")?.value === '" + name + "'"));
  }
  static std::string window() {
    std::istringstream ids(program_->display().output_of({"xdotool", "search", "--onlyvisible", "--name", "^MirabelQuill$"}));
    std::string id;
    ids >> id;
    return id;
  }
  // Clicks with the real pointer at the middle of an element's first line.
  static void click_into(const std::string& selector) {
    const Value at = js("const r = document.querySelector(\"" + selector +
                        "\").getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + 8)];");
    xdotool({"mousemove", "--window", window(), std::to_string(at.at(0).get<int>()), std::to_string(at.at(1).get<int>()), "click", "1"});
  }
  static void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(program_->display().run(args), 0);
  }
  static std::string screenshot(const std::string& name) {
    js("window.mqPainted = false; requestAnimationFrame(() => requestAnimationFrame(() => { window.mqPainted = true; }))");
    EXPECT_TRUE(wait_for("window.mqPainted === true", std::chrono::seconds(60)));
    return program_->screenshot(MQ_TEST_OUTPUT_DIR, name);
  }

  static inline Program* program_ = nullptr;
  static inline std::string group_;
  static inline std::map<std::string, std::string> files_;
};

TEST_F(SnippetEditorUi, ALineTypedInTheCodeEditorIsStoredKeptAndExpanded) {
  open("sig.txt");
  ASSERT_TRUE(wait_for("codeText().includes('Best regards')"))
      << "the code editor never showed the file";
  // Every script the editor loaded came from the program itself.
  EXPECT_EQ(js("return performance.getEntriesByType('resource').filter((e) => !e.name.startsWith(location.origin)).length"), 0);
  click_into(".monaco-editor .view-lines");
  xdotool({"key", "ctrl+End"});
  xdotool({"type", "--delay", "30", " and thanks"});
  EXPECT_TRUE(X11Display::wait_until([] { return content_of("sig.txt") == "Best regards and thanks"; }, std::chrono::seconds(15)))
      << content_of("sig.txt");
  screenshot("snippet_editor_code");

  reload();
  open("sig.txt");
  EXPECT_TRUE(wait_for("codeText().includes('Best regards and thanks')"));

  // The terminal edits its line, so the Backspaces of the expansion show in
  // what it sends on Return.
  const auto terminal =
      std::make_unique<keyboard::testing::Terminal>(program_->display(), "editor-expand-" + std::to_string(::getpid()));
  // With the default settings an abbreviation expands as its last letter is
  // typed, no trigger key needed.
  xdotool({"type", "--delay", "30", "hello sig"});
  std::this_thread::sleep_for(std::chrono::seconds(2));  // room for the expansion to erase and paste
  xdotool({"key", "Return"});
  EXPECT_TRUE(X11Display::wait_until([&] { return terminal->contents() == "hello Best regards and thanks\n"; },
                                     std::chrono::seconds(30)))
      << terminal->contents();
}

TEST_F(SnippetEditorUi, TypingInARichFileStoresHtml) {
  open("note.html");
  ASSERT_TRUE(wait_for("document.querySelector('.ProseMirror')?.textContent === 'Rich text'")) << "the rich editor never showed";
  click_into(".ProseMirror");
  xdotool({"key", "ctrl+End"});
  xdotool({"type", "--delay", "30", " more"});
  // Typed at the end of a bold word, the text continues it.
  EXPECT_TRUE(X11Display::wait_until([] { return content_of("note.html") == "<p>Rich <strong>text more</strong></p>"; },
                                     std::chrono::seconds(15)))
      << content_of("note.html");
  screenshot("snippet_editor_rich");
}

TEST_F(SnippetEditorUi, TheHundredKilobyteFileOpens) {
  open("big.txt");
  EXPECT_TRUE(wait_for("codeText().startsWith('xxxx')"));
}

}  // namespace
}  // namespace mq::app
