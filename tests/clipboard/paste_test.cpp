/*
 * Pastes into the application that had the focus before: the clipboard is read, its text is copied
 * to the primary selection, the focus is given back, and 100 milliseconds later the paste chord is
 * sent. The fakes write to one journal that takes its times from a virtual clock, so a test can
 * compare the order and the timing of the steps as plain text without waiting. Errors do not reach
 * the caller but are checked in the captured log.
 */
#include "clipboard/paste.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "fakes/fake_clipboard.hpp"
#include "fakes/journal.hpp"
#include "fakes/journal_simulator.hpp"
#include "fakes/recording_windows.hpp"
#include "fakes/virtual_clock.hpp"

namespace mq::clipboard {
namespace {

using ::testing::ElementsAre;
using platform::ClipboardContent;
using platform::Selection;

// The order of the members matters: the journal refers to the clock, and the fakes after it refer
// to the journal, so each has to be constructed before its users.
class PasteToPreviousApp : public ::testing::Test {
 protected:
  base::log::ScopedCapture capture;
  fakes::VirtualClock clock;
  fakes::Journal journal{clock};
  fakes::JournalSimulator simulator{journal};
  keyboard::Input input{simulator, clock};
  fakes::RecordingLastWindow last_window{journal};
  fakes::FakeClipboard clipboard{&journal};
};

TEST_F(PasteToPreviousApp, PutsTheTextOnPrimaryGivesTheFocusBackThenPastes100MillisecondsLater) {
  clipboard.hold(Selection::Clipboard, ClipboardContent("hello clip", "<b>hello clip</b>"));
  clipboard.hold(Selection::Primary, ClipboardContent("an old selection"));
  // Restarted after the preparation, so the journal holds only what the paste does, with times
  // counted from here.
  journal.restart();

  paste_to_previous_app(last_window, input, clipboard, clock);
  EXPECT_THAT(fakes::condensed_keys(journal.entries()),
              ElementsAre("0 read clipboard", "0 primary = \"hello clip\"", "0 restore focus", "100 paste"));
  // X terminals paste PRIMARY on Shift+Insert; the clipboard keeps its HTML for everyone else.
  EXPECT_EQ(clipboard.held(Selection::Primary), ClipboardContent("hello clip"));
  EXPECT_EQ(clipboard.held(Selection::Clipboard), ClipboardContent("hello clip", "<b>hello clip</b>"));
}

TEST_F(PasteToPreviousApp, LeavesPrimaryAloneWithoutTextAndPastesAfterAFailedCopy) {
  // No text to offer, so there must be no write to the primary selection, which keeps its old
  // content.
  clipboard.hold(Selection::Clipboard, std::nullopt);  // an image
  clipboard.hold(Selection::Primary, ClipboardContent("kept"));
  journal.restart();
  paste_to_previous_app(last_window, input, clipboard, clock);
  EXPECT_THAT(fakes::condensed_keys(journal.entries()), ElementsAre("0 read clipboard", "0 restore focus", "100 paste"));
  EXPECT_EQ(clipboard.held(Selection::Primary), ClipboardContent("kept"));

  clipboard.hold(Selection::Clipboard, ClipboardContent("text"));
  // The attempt still appears in the journal, but its failure is only logged: the focus and the
  // paste follow as usual.
  clipboard.fail_writes("selection refused");
  // The first paste moved the clock on by 100 milliseconds; after the restart the times begin at 0
  // again.
  journal.restart();
  paste_to_previous_app(last_window, input, clipboard, clock);
  EXPECT_THAT(fakes::condensed_keys(journal.entries()),
              ElementsAre("0 read clipboard", "0 primary = \"text\"", "0 restore focus", "100 paste"));
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Error,
                                      "[Clipboard] Failed to paste: cannot set the primary selection: selection refused"));
}

TEST_F(PasteToPreviousApp, LogsAFailedChord) {
  // Refuses only events of the Insert key, so the error names that key press.
  simulator.refuse_if([](const platform::SyntheticEvent& e) { return e.key == platform::Key::Insert; });
  paste_to_previous_app(last_window, input, clipboard, clock);
  EXPECT_TRUE(capture.sink().contains(
      base::log::Level::Error,
      "[Clipboard] Failed to paste: SimulationError(\"Simulate error: KeyPress(Insert)\")"));
}

}  // namespace
}  // namespace mq::clipboard
