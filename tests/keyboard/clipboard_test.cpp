#include "keyboard/clipboard.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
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

// The clipboard, telling when an application has fetched the pasted text.
class FetchedClipboard : public fakes::FakeClipboard {
 public:
  using FakeClipboard::FakeClipboard;
  std::uint64_t deliveries() override { return fetched; }

  std::atomic<std::uint64_t> fetched = 0;
};

class ClipboardTest : public ::testing::Test {
 protected:
  ClipboardTest() {
    clipboard_.hold(Selection::Clipboard, ClipboardContent("user text"));
    clipboard_.hold(Selection::Primary, ClipboardContent("selected"));
  }

  fakes::VirtualClock clock_;
  fakes::Journal journal_{clock_};
  FetchedClipboard clipboard_{&journal_};
  ClipboardAccess access_{clipboard_};
  base::log::ScopedCapture capture_;
};

constexpr auto kTransient = platform::HistoryHint::Transient;

// What another application offers for a picture with its description.
platform::SelectionData picture() {
  return {{{"image/png", "image/png", 8, std::string("\x89PNG\r\n\x1a\n\0\0pixels", 16)},
           {"text/html", "text/html", 8, "<img alt=\"chart\">"},
           {"UTF8_STRING", "UTF8_STRING", 8, "chart"}}};
}

TEST_F(ClipboardTest, PastedTextGoesOnBothSelectionsMarkedAsTheHintSays) {
  access_.set_text("plain", kTransient);
  access_.set_html("<b>rich</b>", platform::HistoryHint::Record);
  EXPECT_THAT(journal_.entries(),
              ElementsAre("0 clipboard = \"plain\"", "0 primary = \"plain\"", "0 clipboard = html \"<b>rich</b>\"",
                          "0 primary = html \"<b>rich</b>\""));
  // The plain alternative of HTML is the markup itself.
  EXPECT_EQ(clipboard_.held(Selection::Clipboard), ClipboardContent("<b>rich</b>", "<b>rich</b>"));
  EXPECT_EQ(clipboard_.hint(Selection::Primary), platform::HistoryHint::Record);
  access_.set_text("plain", kTransient);
  EXPECT_EQ(clipboard_.hint(Selection::Clipboard), kTransient);
}

TEST_F(ClipboardTest, ReadFailuresAndImagesAreNoText) {
  EXPECT_EQ(access_.get_text(), "user text");
  clipboard_.hold_data(Selection::Clipboard, {{{"image/png", "image/png", 8, "png"}}});
  EXPECT_EQ(access_.get_text(), std::nullopt);
  clipboard_.hold(Selection::Clipboard, ClipboardContent("again"));
  clipboard_.fail_reads("no answer");
  EXPECT_EQ(access_.get_text(), std::nullopt);
  EXPECT_TRUE(capture_.sink().contains(Level::Debug, "[Clipboard] Failed to get text: no answer"));
}

TEST_F(ClipboardTest, WriteFailuresAreLoggedAndTheCallerGoesOn) {
  clipboard_.fail_writes("refused");
  access_.set_text("x", kTransient);
  access_.set_html("y", kTransient);
  EXPECT_TRUE(capture_.sink().contains(Level::Error, "[Clipboard] Failed to set text: refused"));
  EXPECT_TRUE(capture_.sink().contains(Level::Error, "[Clipboard] Failed to set text: primary selection: refused"));
  EXPECT_TRUE(capture_.sink().contains(Level::Error, "[Clipboard] Failed to set HTML: refused"));
}

// Every format comes back with its bytes, 219 ms after the insertion, marked
// so that no history records the user's content a second time.
TEST_F(ClipboardTest, GuardPutsEachSelectionBackWhole219MillisecondsLater) {
  clipboard_.hold_data(Selection::Clipboard, picture());
  ClipboardRestorer restorer(access_, clock_);
  auto guard = restorer.save();
  ASSERT_TRUE(guard.kept());
  EXPECT_EQ(guard.text(), "chart");
  access_.set_html("<i>expansion</i>", kTransient);
  set_emit_suppressed(true);
  restorer.restore(std::move(guard));
  clock_.advance(milliseconds(218));
  EXPECT_EQ(clipboard_.held(Selection::Clipboard)->text, "<i>expansion</i>");
  clock_.advance(milliseconds(1));
  EXPECT_EQ(clipboard_.held_data(Selection::Clipboard), picture());
  EXPECT_EQ(clipboard_.hint(Selection::Clipboard), kTransient);
  EXPECT_EQ(clipboard_.held(Selection::Primary), ClipboardContent("selected"));
  EXPECT_TRUE(capture_.sink().contains(Level::Debug, "[Executor] Clipboard restored"));
  EXPECT_TRUE(capture_.sink().contains(Level::Debug, "[Clipboard] Guard created, saved content length: Some(5)"));
  EXPECT_TRUE(emit_suppressed());
  clock_.advance(milliseconds(19));
  EXPECT_FALSE(emit_suppressed());
}

// A slow application fetches the paste late: the clipboard keeps the pasted
// text for it (the user's clipboard having had no owner, the put-back would
// leave it nothing) and comes back 219 ms after the fetch, or when the wait
// is given up. The next insertion's save waits the same.
TEST_F(ClipboardTest, APasteNotSeenFetchedKeepsItsTextUntilTheFetch) {
  const struct Case {
    const char* name;
    std::optional<int> fetched_at_ms;  // none: never
    int restored_at_ms;
  } cases[] = {{"fetched before the restore", 0, 219},
               {"fetched late", 1000, 1219},
               {"never fetched", std::nullopt, 5000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clipboard_.hold(Selection::Clipboard, std::nullopt);
    clipboard_.hold(Selection::Primary, std::nullopt);
    ClipboardRestorer restorer(access_, clock_);
    auto guard = restorer.save();
    const auto start = clock_.elapsed();
    access_.set_text("expansion", kTransient);
    guard.await_fetch(clipboard_.deliveries());
    if (c.fetched_at_ms == 0) ++clipboard_.fetched;
    restorer.restore(std::move(guard));
    if (c.fetched_at_ms > 0) {
      clock_.advance(milliseconds(*c.fetched_at_ms));
      EXPECT_EQ(clipboard_.held(Selection::Clipboard)->text, "expansion");
      ++clipboard_.fetched;
    }
    // The next save runs the pending restore at its time, not before.
    (void)restorer.save();
    EXPECT_EQ(clipboard_.held(Selection::Clipboard), std::nullopt);
    EXPECT_EQ(clipboard_.held(Selection::Primary), std::nullopt);
    EXPECT_GE(clock_.elapsed() - start, milliseconds(c.restored_at_ms));
    EXPECT_LE(clock_.elapsed() - start, milliseconds(c.restored_at_ms) + kFetchPoll);
    EXPECT_EQ(capture_.sink().contains(
                  Level::Warn, "[Executor] The pasted text was not fetched within 5000 ms; restoring the clipboard"),
              !c.fetched_at_ms.has_value());
  }
}

// The same restore left to its timer.
TEST_F(ClipboardTest, ATimerRestoreWaitsForTheFetchToo) {
  ClipboardRestorer restorer(access_, clock_);
  auto guard = restorer.save();
  access_.set_text("expansion", kTransient);
  guard.await_fetch(clipboard_.deliveries());
  restorer.restore(std::move(guard));
  clock_.advance(milliseconds(700));
  EXPECT_EQ(clipboard_.held(Selection::Clipboard)->text, "expansion");
  ++clipboard_.fetched;
  clock_.advance(milliseconds(218));
  EXPECT_EQ(clipboard_.held(Selection::Clipboard)->text, "expansion");
  clock_.advance(kFetchPoll + milliseconds(1));
  EXPECT_EQ(clipboard_.held(Selection::Clipboard), ClipboardContent("user text"));
  EXPECT_EQ(clipboard_.held(Selection::Primary), ClipboardContent("selected"));
}

TEST_F(ClipboardTest, SelectionsThatHadNoOwnerHaveNoneAfterwards) {
  clipboard_.hold(Selection::Clipboard, std::nullopt);
  clipboard_.hold(Selection::Primary, std::nullopt);
  ClipboardRestorer restorer(access_, clock_);
  auto guard = restorer.save();
  EXPECT_EQ(guard.text(), std::nullopt);
  access_.set_text("expansion", kTransient);
  restorer.restore(std::move(guard));
  clock_.advance(milliseconds(219));
  EXPECT_EQ(clipboard_.held(Selection::Clipboard), std::nullopt);
  EXPECT_EQ(clipboard_.held(Selection::Primary), std::nullopt);
  EXPECT_THAT(journal_.entries(), ::testing::Contains("219 put back clipboard: no owner"));
}

// A copy the user makes between the paste and the restore is the newer one.
TEST_F(ClipboardTest, ACopyMadeMeanwhileIsNotRestoredOver) {
  ClipboardRestorer restorer(access_, clock_);
  auto guard = restorer.save();
  access_.set_text("expansion", kTransient);
  restorer.restore(std::move(guard));
  clipboard_.hold(Selection::Clipboard, ClipboardContent("copied meanwhile"));
  clock_.advance(milliseconds(219));
  EXPECT_EQ(clipboard_.held(Selection::Clipboard), ClipboardContent("copied meanwhile"));
  EXPECT_EQ(clipboard_.held(Selection::Primary), ClipboardContent("selected"));
  EXPECT_TRUE(capture_.sink().contains(
      Level::Debug, "[Clipboard] The clipboard was not restored: another application has taken it since"));
}

// The user's clipboard wins: a guard that could not save it whole says so,
// and its restore leaves the clipboard alone.
TEST_F(ClipboardTest, AClipboardThatCannotBeSavedWholeGivesAGuardThatIsNotKept) {
  ClipboardRestorer restorer(access_, clock_);
  clipboard_.fail_reads("the owner did not answer");
  auto guard = restorer.save();
  EXPECT_FALSE(guard.kept());
  EXPECT_EQ(guard.why_not_kept(), "the clipboard: the owner did not answer");
  clipboard_.fail_reads(std::nullopt);
  journal_.clear();
  restorer.restore(std::move(guard));
  clock_.advance(milliseconds(1000));
  EXPECT_TRUE(journal_.entries().empty());
  EXPECT_EQ(clipboard_.held(Selection::Clipboard), ClipboardContent("user text"));
}

TEST_F(ClipboardTest, ADroppedGuardRestoresNothing) {
  ClipboardRestorer restorer(access_, clock_);
  { auto guard = restorer.save(); }
  access_.set_text("copied only", platform::HistoryHint::Record);
  clock_.advance(milliseconds(1000));
  EXPECT_EQ(clipboard_.held(Selection::Clipboard), ClipboardContent("copied only"));
}

// The next insertion's save waits for the pending restore instead of saving
// the previous expansion as the user's clipboard.
TEST_F(ClipboardTest, APendingRestoreRunsAtItsTimeBeforeTheNextSave) {
  ClipboardRestorer restorer(access_, clock_);
  auto first = restorer.save();
  access_.set_text("one", kTransient);
  restorer.restore(std::move(first));
  clock_.advance(milliseconds(50));
  journal_.clear();

  auto second = restorer.save();
  EXPECT_EQ(second.text(), "user text");
  access_.set_text("two", kTransient);
  restorer.restore(std::move(second));
  clock_.advance(milliseconds(219));
  EXPECT_THAT(journal_.entries(),
              ElementsAre("219 put back clipboard: 1 formats", "219 put back primary: 1 formats",
                          "219 read all clipboard", "219 read all primary", "219 read clipboard",
                          "219 clipboard = \"two\"", "219 primary = \"two\"", "438 put back clipboard: 1 formats",
                          "438 put back primary: 1 formats"));
  EXPECT_EQ(clipboard_.held(Selection::Clipboard)->text, "user text");
}

TEST_F(ClipboardTest, TheRestorerRunsItsPendingRestoreWhenItEnds) {
  {
    ClipboardRestorer restorer(access_, clock_);
    auto guard = restorer.save();
    access_.set_text("expansion", kTransient);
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
    access.set_text("expansion", kTransient);
    restorer.restore(std::move(guard));
    journal.clear();

    std::thread timer([&] { clock.advance(milliseconds(219)); });
    auto next = restorer.save();
    timer.join();
    EXPECT_EQ(next.text(), "user");
    const auto entries = journal.entries();
    ASSERT_EQ(entries.size(), 5u) << ::testing::PrintToString(entries);
    // Times vary with which thread moved the clock.
    EXPECT_THAT(entries[0], ::testing::EndsWith(" put back clipboard: 1 formats"));
    EXPECT_THAT(entries[2], ::testing::EndsWith(" read all clipboard"));
  }
}

}  // namespace
}  // namespace mq::keyboard
