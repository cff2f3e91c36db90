/*
 * Runs the search and clipboard window commands against fakes and checks what they do and in which
 * order. Window operations, focus changes, actions and simulated keys go into one journal, whose
 * entries start with the virtual time in milliseconds, so a single comparison covers the sequence
 * across all of them. Commands take JSON arguments and answer "null" or an error text. The files
 * and settings they need come from an in-memory database.
 */
#include "window/search/search_window.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "commands/clipboard_window.hpp"
#include "commands/search.hpp"
#include "db/support.hpp"
#include "fakes/fake_clipboard.hpp"
#include "fakes/journal.hpp"
#include "fakes/journal_simulator.hpp"
#include "fakes/recording_actions.hpp"
#include "fakes/recording_window_ops.hpp"
#include "fakes/recording_windows.hpp"
#include "fakes/virtual_clock.hpp"
#include "support/command_args.hpp"

namespace mq::window::search {
namespace {

using base::log::Level;
using Entries = std::vector<std::string>;

using testing::args;

class SearchWindowTest : public db::testing::DatabaseTest<db::testing::MemoryStore> {
 protected:
  // Returns the entries so far and restarts the journal, so that the next command's times count
  // from 0 again.
  Entries take() {
    auto entries = journal.entries();
    journal.restart();
    return entries;
  }

  base::log::ScopedCapture capture;
  fakes::VirtualClock clock;
  fakes::Journal journal{clock};
  fakes::RecordingWindowOps windows{journal};
  fakes::RecordingLastWindow focus{journal};
  fakes::RecordingActions executor{&journal};
  commands::SearchCommandServices services{windows, focus, executor};
};

TEST_F(SearchWindowTest, HeightFollowsTheResultCountAndKeepsThePosition) {
  windows.add_window("search", true);
  // From one result on the height is 128 + 88 per result, up to five: 2 gives 304, 5 gives 568,
  // and 6 stays at 568. No results is a case of its own with 152, not 128.
  for (auto [count, height] : {std::pair{0, 152}, {1, 216}, {2, 304}, {4, 480}, {5, 568}, {6, 568}, {1000, 568}}) {
    ASSERT_EQ(commands::set_search_window_height(services, args(fmt::format(R"({{"resultCount":{}}})", count))).value(),
              "null");
    // A lone size entry, with no centring after it, shows that the window stays where the user has
    // it.
    EXPECT_EQ(take(), Entries{fmt::format("0 size search 720x{}", height)}) << count;
    EXPECT_TRUE(capture.sink().contains(
        Level::Debug, fmt::format("[Window] Setting search window height: {} (result_count={})", height, count)));
  }
  // The count has to be limited before it is multiplied: in 64 bits, 128 + 88 * UINT64_MAX wraps
  // round to 40.
  EXPECT_EQ(search_window_height(UINT64_MAX), 568);
  EXPECT_TRUE(capture.sink().contains(Level::Debug, "[Command] set_search_window_height: 1000"));

  // A negative count is turned down while the arguments are read, before any window is touched.
  // Comparing rfind(..., 0) with 0 tests the start of the message and leaves its details open.
  EXPECT_EQ(commands::set_search_window_height(services, args(R"({"resultCount":-1})"))
                .error()
                .rfind("invalid args `resultCount` for command `set_search_window_height`", 0),
            0u);
  EXPECT_TRUE(take().empty());
}

TEST_F(SearchWindowTest, ToggleTwiceOpensCentredAtTheEmptyHeightThenHidesAndGivesTheFocusBack) {
  windows.add_window("search");
  ASSERT_EQ(commands::toggle_search_window(services, args("{}")).value(), "null");
  // The size comes before the centring, which depends on it, and both come before the window is
  // shown, so it does not jump in view. The height goes back to that of an empty list.
  EXPECT_EQ(take(), (Entries{"0 size search 720x152", "0 center search", "0 show search", "0 focus search",
                             "0 emit search-window-opened null"}));
  EXPECT_TRUE(windows.visible("search"));

  ASSERT_EQ(commands::toggle_search_window(services, args("{}")).value(), "null");
  EXPECT_EQ(take(), (Entries{"0 hide search", "0 restore focus"}));
  EXPECT_FALSE(windows.visible("search"));
  EXPECT_TRUE(capture.sink().contains(Level::Debug, "[Command] toggle_search_window called"));
  EXPECT_TRUE(capture.sink().contains(Level::Debug, "[Window] Showing search window"));
  EXPECT_TRUE(capture.sink().contains(Level::Debug, "[Window] Hiding search window"));
}

TEST_F(SearchWindowTest, MissingWindowAndUnreadableVisibility) {
  // Without a window both calls do nothing but log; in particular, toggle does not touch the
  // focus.
  toggle(windows, focus);
  set_height(windows, 3);
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(capture.sink().contains(Level::Warn, "[Window] Search window not found"));

  windows.add_window("search");
  windows.fail_visibility("the shell has stopped");
  toggle(windows, focus);
  // When the visibility cannot be read, the window is brought up rather than hidden. This path
  // shows and focuses it, without sizing, centring or the opened event.
  EXPECT_EQ(take(), (Entries{"0 show search", "0 focus search"}));
  EXPECT_TRUE(capture.sink().contains(Level::Error,
                                      "[Window] Failed to check search window visibility: the shell has stopped"));
}

TEST_F(SearchWindowTest, RunHidesFlushesWaitsForTheFocusThenSendsTheFile) {
  store(db::testing::file("file_id_1", "sig.txt", "sig", "Best regards"));
  windows.add_window("search", true);
  ASSERT_EQ(commands::run_and_toggle_search_window(*db, services, args(R"({"fileKey":"file_id_1"})")).value(), "null");
  // The order matters: the action may type into whatever has the focus, so the window must be gone
  // and the previous application in front first. The wait for that is limited to 1000 ms.
  EXPECT_EQ(take(), (Entries{"0 hide search", "0 flush", "0 restore focus and wait 1000", "0 action Direct"}));
  // Kept in a local variable because `direct` refers into it.
  const auto actions = executor.actions();
  const auto& direct = std::get<keyboard::Direct>(actions.at(0));
  EXPECT_EQ(direct.file.content, "Best regards");
  EXPECT_EQ(direct.config.language, "en") << "the stored settings travel with the file";
  EXPECT_TRUE(capture.sink().contains(Level::Info, "[Command] run_and_toggle_search_window: file_id_1"));

  // The first command hid the window, so it is set up as visible again.
  windows.add_window("search", true);
  ASSERT_EQ(commands::run_copy_only(*db, services, args(R"({"fileKey":"file_id_1"})")).value(), "null");
  EXPECT_EQ(take(), (Entries{"0 hide search", "0 action CopyOnly"})) << "the focus stays";
  EXPECT_TRUE(capture.sink().contains(Level::Info, "[Command] run_copy_only: file_id_1"));
}

TEST_F(SearchWindowTest, RunWithAnUnknownKeyOrUnreadableSettingsChangesNothing) {
  windows.add_window("search", true);
  // The file is looked up before the window is hidden, so a failed command leaves the user's
  // search open.
  EXPECT_EQ(commands::run_and_toggle_search_window(*db, services, args(R"({"fileKey":"file_id_x"})")).error(),
            "File not found: file_id_x");
  EXPECT_EQ(commands::run_copy_only(*db, services, args(R"({"fileKey":"file_id_x"})")).error(),
            "File not found: file_id_x");

  store(db::testing::file("file_id_1", "sig.txt", "sig"));
  // The file now exists, so the error comes from reading the settings. That too happens before the
  // window is hidden.
  put("config_id_shared", "{broken");
  EXPECT_EQ(commands::run_and_toggle_search_window(*db, services, args(R"({"fileKey":"file_id_1"})"))
                .error()
                .rfind("Serialization error: ", 0),
            0u);
  // Nothing was taken from the journal since the start of the test, so this covers all three
  // failed commands.
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(windows.visible("search"));
  EXPECT_TRUE(executor.actions().empty());
}

TEST_F(SearchWindowTest, ClipboardWindowPastesIntoThePreviousApplication) {
  fakes::JournalSimulator simulator(journal);
  keyboard::Input input(simulator, clock);
  fakes::FakeClipboard system_clipboard;
  commands::ClipboardWindowServices clipboard{windows, focus, input, system_clipboard, clock};
  windows.add_window("clipboard", true);

  ASSERT_EQ(commands::run_and_toggle_clipboard_window(clipboard, args("{}")).value(), "null");
  // The paste waits for two pauses: 50 ms after hiding, then 100 ms after the focus is restored,
  // which makes 150. The condensing turns the single key events into one "paste" entry.
  EXPECT_EQ(fakes::condensed_keys(take()), (Entries{"0 hide clipboard", "50 restore focus", "150 paste"}));
  EXPECT_TRUE(capture.sink().contains(Level::Info, "[Command] run_and_toggle_clipboard_window"));

  windows.add_window("clipboard", true);
  ASSERT_EQ(commands::paste_clipboard(clipboard, args("{}")).value(), "null");
  // Nothing is hidden here, so the first pause falls away and the paste comes at 100 ms.
  EXPECT_EQ(fakes::condensed_keys(take()), (Entries{"0 restore focus", "100 paste"})) << "no window changes";

  ASSERT_EQ(commands::hide_clipboard_window(clipboard, args("{}")).value(), "null");
  EXPECT_EQ(take(), Entries{"0 hide clipboard"});
}

}  // namespace
}  // namespace mq::window::search
