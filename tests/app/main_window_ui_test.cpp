// The main window in the running program under Xvfb: the library's main
// paths through the page, with WebDriver clicks, and right clicks, drags and
// the create-snippet hotkey as real input from xdotool at the elements'
// places on the screen. What the page did is read back from the store
// through the program's own commands.
//
// One program runs for the suite; the tests run in order and build on one
// another's library.
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <utility>

#include "support/program.hpp"

namespace mq::app {
namespace {

using records::Value;
using testing::Program;
using testing::X11Display;

// Finds a tree row or a list row by its text, in the page's own scripts.
constexpr const char* kRows =
    "const treeRow = (label) => [...document.querySelectorAll('[role=\"treeitem\"]')]"
    ".find((r) => r.textContent === label);"
    "const listRows = () => [...document.querySelectorAll('[data-testid=\"snippet-list\"] [role=\"option\"]')];";

class MainWindowUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    program_ = new Program({.binary = MQ_APP,
                            .name = "mq-main-ui",
                            .width = 1600,
                            .height = 1000,
                            .env = {{"LANG", "C.UTF-8"}, {"LANGUAGE", "en"}}});
    program_->in_window("main");
  }
  static void TearDownTestSuite() {
    end_program();
    delete program_;
    program_ = nullptr;
  }

  // Ends the program while its display is still there, by its process id:
  // left to the driver, it can outlive the suite and hold the test's output.
  static void end_program() {
    const pid_t pid = program_->pid();
    if (pid <= 0) return;
    const auto gone = [pid] { return ::kill(pid, 0) != 0; };
    ::kill(pid, SIGTERM);
    if (X11Display::wait_until(gone, std::chrono::seconds(10))) return;
    ADD_FAILURE() << "the program did not end on SIGTERM within 10 s";
    ::kill(pid, SIGKILL);
    X11Display::wait_until(gone);
  }
  void SetUp() override { program_->in_window("main"); }

  static Value js(const std::string& body, Value args = Value::array()) {
    return program_->driver().execute(std::string(kRows) + body, std::move(args));
  }
  // Waits until the page's expression holds.
  static bool wait_for(const std::string& expression, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    return X11Display::wait_until([&] { return js("return Boolean(" + expression + ");").get<bool>(); }, limit);
  }
  static void click(const std::string& selector, const std::string& strategy = "css selector") {
    auto& driver = program_->driver();
    driver.click(driver.find_element(selector, strategy));
  }
  static Value call(const std::string& command, Value args = Value::object()) {
    Value answer = program_->call(command, std::move(args));
    EXPECT_TRUE(answer.at("ok").get<bool>()) << command << ": " << answer.dump();
    return answer.at("value");
  }
  static Value group_titled(const std::string& title) {
    for (const auto& group : call("get_groups")) {
      if (group.at("title").get<std::string>() == title) return group;
    }
    return nullptr;
  }
  static int snippets_in(const Value& group) {
    int count = 0;
    for (const auto& key : group.at("children")) count += key.get<std::string>().starts_with("snippet_id_") ? 1 : 0;
    return count;
  }

  // The main window's X id, and a point of an element (`expression`) in
  // window coordinates, `fraction` of the way down it.
  static std::string window() {
    std::istringstream ids(program_->display().output_of({"xdotool", "search", "--onlyvisible", "--name", "^MirabelQuill$"}));
    std::string id;
    ids >> id;
    return id;
  }
  static std::pair<int, int> point(const std::string& expression, double fraction = 0.5) {
    const Value at = js("const r = (" + expression +
                        ").getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height * " +
                        std::to_string(fraction) + ")];");
    return {at.at(0).get<int>(), at.at(1).get<int>()};
  }
  static void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(program_->display().run(args), 0);
  }
  static std::string screenshot(const std::string& name) { return program_->screenshot(MQ_TEST_OUTPUT_DIR, name); }

  static inline Program* program_ = nullptr;
};

TEST_F(MainWindowUi, NewGroupAppearsInTheTreeAndTheStore) {
  ASSERT_TRUE(wait_for("treeRow('Personal')")) << "the default group never showed";
  click("[data-testid='create-menu']");
  ASSERT_TRUE(wait_for("document.querySelector(\"[data-testid='new-group']\")"));
  click("[data-testid='new-group']");
  ASSERT_TRUE(wait_for("treeRow('Untitled')"));
  const Value untitled = group_titled("Untitled");
  ASSERT_FALSE(untitled.is_null());
  EXPECT_EQ(untitled.at("superKey"), call("get_root_group").at("key"));
}

TEST_F(MainWindowUi, NewSnippetLandsInThatGroupsChildren) {
  // The new group is selected and its list open.
  ASSERT_TRUE(wait_for("document.querySelector(\"[data-testid='snippet-group-title']\")?.textContent === 'Untitled'"));
  click("//button[.//span[text()='New Snippet']]", "xpath");
  ASSERT_TRUE(wait_for("listRows().length === 1"));
  EXPECT_EQ(snippets_in(group_titled("Untitled")), 1);
}

TEST_F(MainWindowUi, RenameFromTheContextMenu) {
  const auto [x, y] = point("treeRow('Untitled')");
  xdotool({"mousemove", "--window", window(), std::to_string(x), std::to_string(y), "click", "3"});
  ASSERT_TRUE(wait_for("document.querySelector('[role=\"menuitem\"]')"));
  click("//div[@role='menuitem'][normalize-space()='Rename']", "xpath");
  ASSERT_TRUE(wait_for("document.querySelector(\"[data-testid='rename-input']\")"));
  click("[data-testid='rename-input']");
  xdotool({"key", "ctrl+a"});
  xdotool({"type", "Travel"});
  xdotool({"key", "Return"});
  ASSERT_TRUE(wait_for("treeRow('Travel')"));
  // The dialog fades out (seconds on a busy machine), covering the page until it has gone.
  ASSERT_TRUE(wait_for("!document.querySelector('.semi-modal-wrap')"));
  EXPECT_TRUE(group_titled("Untitled").is_null());
  EXPECT_EQ(snippets_in(group_titled("Travel")), 1);
}

TEST_F(MainWindowUi, DraggingAGroupBeforeASiblingKeepsTheParentsSnippet) {
  const std::string travel = group_titled("Travel").at("key").get<std::string>();
  const std::string a = call("create_group", {{"title", "Alpha"}, {"superKey", travel}}).at("key").get<std::string>();
  const std::string b = call("create_group", {{"title", "Beta"}, {"superKey", travel}}).at("key").get<std::string>();
  const Value before = call("get_group", {{"key", travel}}).at("children");
  ASSERT_EQ(before.size(), 3u);
  const std::string snippet = before.at(0).get<std::string>();
  // Reload the tree as after any change, and open Travel.
  call("plugin:event|emit", {{"event", "sync-completed"}, {"payload", nullptr}});
  ASSERT_TRUE(wait_for("treeRow('Travel')?.getAttribute('aria-expanded') === 'true' || (treeRow('Travel')?.querySelector('[aria-label=\"expand\"]')?.click(), false)"));
  ASSERT_TRUE(wait_for("treeRow('Alpha') && treeRow('Beta')"));

  const auto [bx, by] = point("treeRow('Beta')");
  const auto [ax, ay] = point("treeRow('Alpha')", 0.1);
  const std::string w = window();
  xdotool({"mousemove", "--window", w, std::to_string(bx), std::to_string(by), "mousedown", "1",
           "mousemove", "--window", w, std::to_string(bx), std::to_string(by - 8), "sleep", "0.1",
           "mousemove", "--window", w, std::to_string(ax), std::to_string(ay + 2), "sleep", "0.1",
           "mousemove", "--window", w, std::to_string(ax), std::to_string(ay), "sleep", "0.2", "mouseup", "1"});
  ASSERT_TRUE(X11Display::wait_until([&] {
    return call("get_group", {{"key", travel}}).at("children") == Value::array({snippet, b, a});
  })) << call("get_group", {{"key", travel}}).dump();
  ASSERT_TRUE(wait_for("(() => { const r = [...document.querySelectorAll('[role=\"treeitem\"]')].map((e) => e.textContent);"
                       " return r.indexOf('Beta') + 1 === r.indexOf('Alpha'); })()"));
}

TEST_F(MainWindowUi, AltShiftNAddsOneSnippetToTheCurrentGroup) {
  // Travel is still the open group.
  ASSERT_TRUE(wait_for("document.querySelector(\"[data-testid='snippet-group-title']\")?.textContent === 'Travel'"));
  const int before = snippets_in(group_titled("Travel"));
  xdotool({"key", "alt+shift+n"});
  ASSERT_TRUE(X11Display::wait_until([&] { return snippets_in(group_titled("Travel")) == before + 1; }));
  // A moment later it is still one: the hotkey's event made one snippet.
  ASSERT_TRUE(wait_for("listRows().length === " + std::to_string(before + 1)));
  EXPECT_EQ(snippets_in(group_titled("Travel")), before + 1);
}

TEST_F(MainWindowUi, TheSymbolTemplateAdds26Snippets) {
  click("[data-testid='create-menu']");
  ASSERT_TRUE(wait_for("document.querySelector(\"[data-template='symbol']\")"));
  click("[data-template='symbol']");
  ASSERT_TRUE(wait_for("listRows().length > 0 && document.querySelector(\"[data-testid='snippet-group-title']\").textContent.endsWith('Symbols')"));
  ASSERT_TRUE(X11Display::wait_until([&] {
    const Value group = group_titled("✨ Symbols");
    return !group.is_null() && snippets_in(group) == 26;
  }));
  // The three panels of the library: the tree, the list and the editor's place.
  std::string shot;
  EXPECT_TRUE(X11Display::wait_until([&] {
    shot = screenshot("main_window_library");
    return Program::colour_count(shot) > 3;
  })) << shot;
}

TEST_F(MainWindowUi, TheSyncHistoryOfANewLibraryIsEmpty) {
  click("//button[@aria-label='Sync History']", "xpath");
  ASSERT_TRUE(wait_for("document.querySelector(\"[data-testid='no-sync-history']\")?.textContent.includes('No sync history')"));
  // The dialog fades in: look at it once it is fully shown.
  ASSERT_TRUE(wait_for("getComputedStyle(document.querySelector('.semi-modal-content')).opacity === '1'"));
  screenshot("main_window_sync_history");
}

}  // namespace
}  // namespace mq::app
