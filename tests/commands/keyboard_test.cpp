// The keyboard commands over the recording simulator, the fake clipboard,
// a scripted hook and a listener of their own.
#include "commands/keyboard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.hpp"
#include "fakes/fake_clipboard.hpp"
#include "fakes/fake_foreground_window.hpp"
#include "fakes/journal.hpp"
#include "fakes/journal_events.hpp"
#include "fakes/recording_actions.hpp"
#include "fakes/recording_simulator.hpp"
#include "fakes/recording_windows.hpp"
#include "fakes/scripted_hook.hpp"
#include "fakes/virtual_clock.hpp"
#include "support/command_args.hpp"

namespace mq::commands {
namespace {

using base::log::Level;
using platform::Key;
using platform::KeyAction;

using testing::args;

// The real input, listener and trigger check run here on top of the fakes. Declaration order
// counts: the listener and the services refer to the members above them and are destroyed first.
class KeyboardCommandsTest : public ::testing::Test {
 protected:
  KeyboardCommandsTest() { windows.add_window("main"); }
  // The body runs while the members still exist, so the hook can be ended before the listener that
  // uses it is destroyed.
  ~KeyboardCommandsTest() override {
    hook.end();  // lets a started listener's thread finish
  }

  // The keys sent since the last call, as "Backspace+ Backspace- ..." (+
  // press, - release).
  std::string keys() {
    std::string out;
    const auto sent = simulator.sent();
    for (std::size_t i = seen_; i < sent.size(); ++i) {
      out += std::string(platform::key_name(sent[i].event.key)) +
             (sent[i].event.action == KeyAction::Press ? "+ " : "- ");
    }
    // Moving the mark on makes the next call start after these events. A test can therefore check
    // one command at a time, or call keys() just to discard what was sent.
    seen_ = sent.size();
    return out;
  }
  std::size_t seen_ = 0;

  fakes::VirtualClock clock;
  fakes::Journal journal{clock};
  fakes::RecordingSimulator simulator{clock};
  fakes::FakeClipboard clipboard_fake;
  keyboard::Input input{simulator, clock};
  keyboard::ClipboardAccess clipboard{clipboard_fake};
  fakes::ScriptedHook hook;
  fakes::RecordingWindows windows{journal};
  fakes::JournalEvents events{journal};
  fakes::FakeForegroundWindow foreground;
  fakes::RecordingActions actions;
  keyboard::TypedText typed;
  keyboard::TriggerCheck check{typed, foreground, actions, clock};
  keyboard::Listener listener{{hook, windows, events, typed, check}};
  KeyboardCommandServices services{input, clipboard, hook, listener, events};
};

TEST_F(KeyboardCommandsTest, ExpandTextErasesThenPastesOrTypes) {
  // An abbreviation length of 2 gives two Backspace strokes. The paste is Shift+Insert, with one
  // extra release of the left Shift sent ahead of it.
  ASSERT_EQ(expand_text(services, args(R"({"abbrLen":2,"replacement":"Hi","useClipboard":true})")).value(), "null");
  EXPECT_EQ(keys(), "Backspace+ Backspace- Backspace+ Backspace- ShiftLeft- ShiftLeft+ Insert+ Insert- ShiftLeft- ");
  // The replacement stays on the clipboard, marked as the insertion's own
  // write so that no clipboard history records it.
  EXPECT_EQ(clipboard_fake.held(platform::Selection::Clipboard),
            platform::ClipboardContent("Hi", std::nullopt, platform::HistoryHint::Transient));

  // A length of 0 sends no Backspace, and without the clipboard the text arrives as one key stroke
  // per letter.
  ASSERT_EQ(expand_text(services, args(R"({"abbrLen":0,"replacement":"ab","useClipboard":false})")).value(), "null");
  EXPECT_EQ(keys(), "KeyA+ KeyA- KeyB+ KeyB- ");
}

TEST_F(KeyboardCommandsTest, InputFailuresAreTheCommandsError) {
  // A refused Backspace: nothing is inserted.
  simulator.refuse_if([](const platform::SyntheticEvent& e) { return e.key == Key::Backspace; });
  auto failed = expand_text(services, args(R"({"abbrLen":3,"replacement":"Hi","useClipboard":true})"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Input simulation error: Simulate error: KeyPress(Backspace)");
  // The erasing comes first, so its failure stops the command before the replacement reaches the
  // clipboard.
  EXPECT_EQ(clipboard_fake.held(platform::Selection::Clipboard), std::nullopt);

  simulator.refuse_if(nullptr);
  // Discards anything sent by the failed call, so that the comparison below sees the typed letters
  // alone.
  keys();
  ASSERT_EQ(type_text(services, args(R"({"text":"héllo"})")).value(), "null");  // é is skipped
  EXPECT_EQ(keys(), "KeyH+ KeyH- KeyL+ KeyL- KeyL+ KeyL- KeyO+ KeyO- ");

  // A find() result of 0 means the error begins with this text. The length is unsigned, so -1 is
  // refused while the arguments are read.
  EXPECT_EQ(expand_text(services, args(R"({"abbrLen":-1,"replacement":"","useClipboard":true})")).error().find(
                "invalid args `abbrLen` for command `expand_text`"),
            0u);
}

TEST_F(KeyboardCommandsTest, AccessChecksAnswerWhatTheHookCanDo) {
  EXPECT_EQ(check_accessibility(services).value(), "true");
  // The reason given here does not reach the caller: the commands below reply with a plain false.
  hook.deny_access("the X server has no RECORD extension");
  base::log::ScopedCapture capture(Level::Info);
  EXPECT_EQ(request_accessibility(services).value(), "false");
  EXPECT_TRUE(capture.sink().contains(Level::Info, "[Command] request_accessibility result: false"));

  // Without access the listener is not started and the windows are told.
  journal.clear();
  EXPECT_EQ(retry_keyboard_init(services).value(), "false");
  EXPECT_FALSE(listener.is_running());
  EXPECT_EQ(journal.entries(), std::vector<std::string>{"0 emit setup:need_permission null"});
}

// Starting, stopping and retrying act on a running flag. A stop clears the flag without ending the
// hook, so the retry can resume on the same one.
TEST_F(KeyboardCommandsTest, RetryStartsTheListenerOnceAndReportsReady) {
  EXPECT_EQ(is_keyboard_running(services).value(), "false");
  EXPECT_EQ(retry_keyboard_init(services).value(), "true");
  EXPECT_EQ(is_keyboard_running(services).value(), "true");
  EXPECT_EQ(stop_keyboard_listener(services).value(), "null");
  EXPECT_EQ(is_keyboard_running(services).value(), "false");

  // The capture starts at Warn because the loop at the end looks for a hook failure, which a
  // second start of the hook could log.
  base::log::ScopedCapture capture(Level::Warn);
  journal.clear();
  EXPECT_EQ(retry_keyboard_init(services).value(), "true");  // sets the flag again; no second hook
  EXPECT_EQ(is_keyboard_running(services).value(), "true");
  EXPECT_EQ(journal.entries(), std::vector<std::string>{"0 emit setup:ready null"});
  for (const auto& line : capture.sink().lines()) EXPECT_EQ(line.message.find("[Listener] The hook failed"), std::string::npos);
}

// The commands called here take no services, apart from the screen capture check, which is handed
// a probe.
TEST_F(KeyboardCommandsTest, TheCommandsThatOnlyLog) {
  base::log::ScopedCapture capture(Level::Info);
  EXPECT_EQ(init_keyboard().value(), "null");
  EXPECT_EQ(start_keyboard_listener().value(), "null");
  EXPECT_FALSE(listener.is_running());  // starts nothing
  EXPECT_EQ(open_automation_settings().value(), "null");
  EXPECT_EQ(open_screen_capture_settings().value(), "null");
  EXPECT_EQ(check_automation_permission().value(), "true");
  // The probe's answer is passed through to the reply and to the log, so false here must show up
  // in both.
  EXPECT_EQ(check_screen_capture_permission([] { return false; }).value(), "false");
  EXPECT_TRUE(capture.sink().contains(Level::Info, "[Command] init_keyboard called"));
  EXPECT_TRUE(capture.sink().contains(Level::Info, "[Command] check_screen_capture_permission result: false"));
}

}  // namespace
}  // namespace mq::commands
