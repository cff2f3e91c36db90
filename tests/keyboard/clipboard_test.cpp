#include "keyboard/clipboard.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/log.hpp"
#include "fakes/fake_clipboard.hpp"
#include "fakes/journal.hpp"
#include "fakes/virtual_clock.hpp"
#include "keyboard/emit_suppression.hpp"

namespace mq::keyboard {
namespace {

using ::testing::ElementsAre;
using base::log::Level;
using platform::ClipboardContent;
using platform::Selection;
using std::chrono::milliseconds;

class ClipboardTest : public ::testing::Test {
 protected:
  ClipboardTest() {
    clipboard_.hold(Selection::Clipboard, ClipboardContent("user text"));
    clipboard_.hold(Selection::Primary, ClipboardContent("selected"));
  }

  fakes::VirtualClock clock_;
  fakes::Journal journal_{clock_};
  fakes::FakeClipboard clipboard_{&journal_};
  ClipboardAccess access_{clipboard_};
  base::log::ScopedCapture capture_;
};

TEST_F(ClipboardTest, PastedTextGoesOnBothSelections) {
  access_.set_text("plain");
  access_.set_html("<b>rich</b>");
  EXPECT_THAT(journal_.entries(),
              ElementsAre("0 clipboard = \"plain\"", "0 primary = \"plain\"", "0 clipboard = html \"<b>rich</b>\"",
                          "0 primary = html \"<b>rich</b>\""));
  // The plain alternative of HTML is the markup itself.
  EXPECT_EQ(clipboard_.held(Selection::Clipboard), ClipboardContent("<b>rich</b>", "<b>rich</b>"));
}

TEST_F(ClipboardTest, ReadFailuresAndImagesAreNoText) {
  EXPECT_EQ(access_.get_text(), "user text");
  clipboard_.hold(Selection::Clipboard, std::nullopt);  // an image
  EXPECT_EQ(access_.get_text(), std::nullopt);
  clipboard_.hold(Selection::Clipboard, ClipboardContent("again"));
  clipboard_.fail_reads("no answer");
  EXPECT_EQ(access_.get_text(), std::nullopt);
  EXPECT_TRUE(capture_.sink().contains(Level::Debug, "[Clipboard] Failed to get text: no answer"));
}

TEST_F(ClipboardTest, WriteFailuresAreLoggedAndTheCallerGoesOn) {
  clipboard_.fail_writes("refused");
  access_.set_text("x");
  access_.set_html("y");
  EXPECT_TRUE(capture_.sink().contains(Level::Error, "[Clipboard] Failed to set text: refused"));
  EXPECT_TRUE(capture_.sink().contains(Level::Error, "[Clipboard] Failed to set text: primary selection: refused"));
  EXPECT_TRUE(capture_.sink().contains(Level::Error, "[Clipboard] Failed to set HTML: refused"));
}

TEST_F(ClipboardTest, GuardPutsEachSelectionsTextBack219MillisecondsLater) {
  ClipboardRestorer restorer(access_, clock_);
  auto guard = restorer.save();
  EXPECT_EQ(guard.text(), "user text");
  access_.set_html("<i>expansion</i>");
  set_emit_suppressed(true);
  restorer.restore(std::move(guard));
  clock_.advance(milliseconds(218));
  EXPECT_EQ(clipboard_.held(Selection::Clipboard)->text, "<i>expansion</i>");
  clock_.advance(milliseconds(1));
  // Plain text only: the HTML of the expansion is gone.
  EXPECT_EQ(clipboard_.held(Selection::Clipboard), ClipboardContent("user text"));
  EXPECT_EQ(clipboard_.held(Selection::Primary), ClipboardContent("selected"));
  EXPECT_TRUE(capture_.sink().contains(Level::Debug, "[Executor] Clipboard restored"));
  EXPECT_TRUE(capture_.sink().contains(Level::Debug, "[Clipboard] Guard created, saved content length: Some(9)"));
  EXPECT_TRUE(emit_suppressed());
  clock_.advance(milliseconds(19));
  EXPECT_FALSE(emit_suppressed());
}

TEST_F(ClipboardTest, HtmlAndImagesOfTheUserAreNotKept) {
  clipboard_.hold(Selection::Clipboard, ClipboardContent("alt text", "<p>alt text</p>"));
  clipboard_.hold(Selection::Primary, std::nullopt);
  ClipboardRestorer restorer(access_, clock_);
  auto guard = restorer.save();
  access_.set_text("expansion");
  restorer.restore(std::move(guard));
  clock_.advance(milliseconds(219));
  EXPECT_EQ(clipboard_.held(Selection::Clipboard), ClipboardContent("alt text"));
  EXPECT_EQ(clipboard_.held(Selection::Primary), ClipboardContent("expansion"));  // had no text: nothing to restore
}

TEST_F(ClipboardTest, ADroppedGuardRestoresNothing) {
  ClipboardRestorer restorer(access_, clock_);
  { auto guard = restorer.save(); }
  access_.set_text("copied only");
  clock_.advance(milliseconds(1000));
  EXPECT_EQ(clipboard_.held(Selection::Clipboard), ClipboardContent("copied only"));
}

// The next insertion's save waits for the pending restore instead of saving
// the previous expansion as the user's text.
TEST_F(ClipboardTest, APendingRestoreRunsAtItsTimeBeforeTheNextSave) {
  ClipboardRestorer restorer(access_, clock_);
  auto first = restorer.save();
  access_.set_text("one");
  restorer.restore(std::move(first));
  clock_.advance(milliseconds(50));
  journal_.clear();

  auto second = restorer.save();
  EXPECT_EQ(second.text(), "user text");
  access_.set_text("two");
  restorer.restore(std::move(second));
  clock_.advance(milliseconds(219));
  EXPECT_THAT(journal_.entries(),
              ElementsAre("219 clipboard = \"user text\"", "219 primary = \"selected\"", "219 read clipboard",
                          "219 read primary", "219 clipboard = \"two\"", "219 primary = \"two\"",
                          "438 clipboard = \"user text\"", "438 primary = \"selected\""));
}

TEST_F(ClipboardTest, TheRestorerRunsItsPendingRestoreWhenItEnds) {
  {
    ClipboardRestorer restorer(access_, clock_);
    auto guard = restorer.save();
    access_.set_text("expansion");
    restorer.restore(std::move(guard));
  }
  EXPECT_EQ(clipboard_.held(Selection::Clipboard), ClipboardContent("user text"));
  EXPECT_EQ(clock_.elapsed(), milliseconds(219));
  journal_.clear();
  clock_.advance(milliseconds(500));  // the timer finds the restorer closed
  EXPECT_TRUE(journal_.entries().empty());
}

// The timer's restore and the next save race from two threads: whichever
// wins, the restore happens once and before the save reads.
TEST(ClipboardRestorer, TimerAndSaveRacingRestoreOnceBeforeTheRead) {
  for (int round = 0; round < 50; ++round) {
    fakes::VirtualClock clock;
    fakes::Journal journal(clock);
    fakes::FakeClipboard clipboard(&journal);
    clipboard.hold(Selection::Clipboard, ClipboardContent("user"));
    ClipboardAccess access(clipboard);
    ClipboardRestorer restorer(access, clock);
    auto guard = restorer.save();
    access.set_text("expansion");
    restorer.restore(std::move(guard));
    journal.clear();

    std::thread timer([&] { clock.advance(milliseconds(219)); });
    auto next = restorer.save();
    timer.join();
    EXPECT_EQ(next.text(), "user");
    const auto entries = journal.entries();
    ASSERT_EQ(entries.size(), 3u) << ::testing::PrintToString(entries);
    // Times vary with which thread moved the clock.
    EXPECT_THAT(entries[0], ::testing::EndsWith(" clipboard = \"user\""));
    EXPECT_THAT(entries[1], ::testing::EndsWith(" read clipboard"));
  }
}

}  // namespace
}  // namespace mq::keyboard
