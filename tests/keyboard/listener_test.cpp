/*
 * Follows a key from its table entry to an expansion: first the names and characters a key stands
 * for, then the detector's byte buffer, then a whole Listener. The listener tests pass events
 * straight to handle_input_event, or through a scripted hook where start and stop matter, and look
 * at what the main window was sent, at the typed text shared with the trigger check, and at the
 * recorded actions. A press changes the text and is reported to the window; a release runs the
 * trigger check and, for an end-of-word key, empties the text.
 */
#include "keyboard/listener.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "fakes/journal.hpp"
#include "fakes/journal_events.hpp"
#include "fakes/recording_windows.hpp"
#include "fakes/scripted_hook.hpp"
#include "keyboard/emit_suppression.hpp"
#include "keyboard/key_map.hpp"
#include "keyboard/trigger_fixture.hpp"

namespace mq::keyboard {
namespace {

using base::log::Level;
using platform::InputEvent;
using platform::Key;
using testing::trigger;

// The display name and the typed character are separate answers. Keypad minus is shown as "−" but
// types an ASCII '-', and Space has a name but no character, because the detector takes it as a
// kind of its own. Empty braces stand for no value: a key without a name, such as F13, is one the
// listener skips altogether.
TEST(KeyMap, DisplayNamesAndCharacters) {
  struct Case {
    Key key;
    std::optional<std::string_view> name;
    std::optional<char> plain, shifted;
  };
  const std::vector<Case> cases = {
      {Key::KeyA, "a", 'a', 'A'},          {Key::Num2, "2", '2', '@'},      {Key::Quote, "'", '\'', '"'},
      {Key::BackSlash, "\\", '\\', '|'},   {Key::Dot, ".", '.', '>'},       {Key::Slash, "/", '/', '?'},
      {Key::BackQuote, "`", '`', '~'},     {Key::KpMinus, "−", '-', '-'},   {Key::KpPlus, "+", '+', '+'},
      {Key::KpMultiply, "×", '*', '*'},    {Key::KpDivide, "÷", '/', '/'},  {Key::Kp7, "7", '7', '7'},
      {Key::Insert, "ins", {}, {}},        {Key::Space, "␣", {}, {}},       {Key::KpReturn, "⏎", {}, {}},
      {Key::ControlRight, "^", {}, {}},    {Key::MetaLeft, "⌘", {}, {}},    {Key::Pause, "⎉", {}, {}},
      {Key::F13, {}, {}, {}},              {Key::IntlBackslash, {}, {}, {}}, {Key::KpDecimal, {}, {}, {}},
      {Key::VolumeUp, {}, {}, {}},         {Key::Unknown, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(platform::key_name(c.key)));
    EXPECT_EQ(key_display_name(c.key), c.name);
    EXPECT_EQ(typed_character(c.key, false), c.plain);
    EXPECT_EQ(typed_character(c.key, true), c.shifted);
  }
}

TEST(Detector, KeepsTheLast256BytesAndFollowsBackspaceAndEscape) {
  Detector detector;
  for (const char c : std::string("sigx")) detector.handle_key(DetectorKey::char_key(c));
  EXPECT_EQ(detector.handle_key(DetectorKey::of(DetectorKey::Kind::Backspace)), "sig");
  EXPECT_EQ(detector.handle_key(DetectorKey::other("←")), "sig");  // the cursor is not followed
  for (auto kind : {DetectorKey::Kind::Space, DetectorKey::Kind::Tab, DetectorKey::Kind::Enter}) {
    EXPECT_EQ(detector.handle_key(DetectorKey::of(kind)), "sig");  // kept for the check; the release clears
  }
  EXPECT_EQ(detector.handle_key(DetectorKey::of(DetectorKey::Kind::Escape)), "");
  EXPECT_EQ(detector.handle_key(DetectorKey::of(DetectorKey::Kind::Backspace)), "");

  // 303 bytes go in, so the expected text starts at 303 - kMaxLength and still finishes with
  // "end": a full buffer drops its oldest bytes and keeps accepting new ones.
  std::string long_text(300, 'a');
  long_text += "end";
  for (const char c : long_text) detector.handle_key(DetectorKey::char_key(c));
  EXPECT_EQ(detector.buffer(), long_text.substr(long_text.size() - Detector::kMaxLength));
}

// Polls `done` until it holds, for up to ten seconds.
template <class Condition>
bool eventually(Condition done) {
  // The condition is tested before the deadline is looked at, so one that already holds succeeds
  // without a sleep. The real clock is used because the hook's work does not follow the virtual
  // one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A listener wired to fakes, with a main window already present. The members are built in
// declaration order and each needs those above it: the journal takes the fixture's clock, the
// windows and events write to the journal, and the listener refers to them all. Keep the listener
// last, so that it is also the first to be destroyed.
class ListenerTest : public ::testing::Test {
 protected:
  ListenerTest() { windows.add_window("main"); }
  // The suppression flag is not part of the listener, so a test that leaves it set would silence
  // toolbar codes in the tests after it.
  ~ListenerTest() override { set_emit_suppressed(false); }

  void press(Key key) { listener.handle_input_event(InputEvent::key_press(key)); }
  void release(Key key) { listener.handle_input_event(InputEvent::key_release(key)); }
  void click(Key key) {
    press(key);
    release(key);
  }
  // The events sent to the main window since the last call.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    // Drops the first word of each entry, up to the first space, which leaves text such as `emit
    // to main KeyPress "a"`. An entry without a space is kept whole, since npos + 1 wraps to 0.
    for (const auto& e : journal.entries()) out.push_back(e.substr(e.find(' ') + 1));
    journal.clear();
    return out;
  }

  testing::TriggerFixture f;
  fakes::Journal journal{f.clock};
  fakes::RecordingWindows windows{journal};
  fakes::JournalEvents events{journal};
  fakes::ScriptedHook hook;
  Listener listener{{hook, windows, events, f.typed, f.check}};
};

// Each named press sends the key's name and then the whole buffer. The name ignores Shift while
// the buffer honours it, so Shift+A reports "a" but stores "A". The releases add no entries, which
// is why eight entries are expected for four presses.
TEST_F(ListenerTest, KeyPressesFillTheBufferAndTellTheMainWindow) {
  press(Key::ShiftLeft);
  click(Key::KeyA);
  release(Key::ShiftLeft);
  click(Key::CapsLock);  // Caps Lock changes nothing
  click(Key::KeyB);
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        R"(emit to main KeyPress "⇧")", R"(emit to main toolbar-code "")",
                        R"(emit to main KeyPress "a")", R"(emit to main toolbar-code "A")",
                        R"(emit to main KeyPress "⇬")", R"(emit to main toolbar-code "A")",
                        R"(emit to main KeyPress "b")", R"(emit to main toolbar-code "Ab")",
                    }));

  // Ctrl+C types nothing; keys without a name are not seen at all.
  press(Key::ControlLeft);
  // With Control held, the press is still reported by name, but no character is stored and no
  // toolbar code follows, so the buffer stays "Ab".
  click(Key::KeyC);
  release(Key::ControlLeft);
  click(Key::F13);
  EXPECT_EQ(sent(), (std::vector<std::string>{R"(emit to main KeyPress "^")", R"(emit to main KeyPress "c")"}));
  EXPECT_EQ(f.typed.text(), "Ab");

  // With Control released, toolbar codes are sent again, even for a key that leaves the buffer as
  // it was.
  click(Key::Insert);
  EXPECT_EQ(sent(), (std::vector<std::string>{R"(emit to main KeyPress "ins")", R"(emit to main toolbar-code "Ab")"}));
}

TEST_F(ListenerTest, EndOfWordKeysAndClicksEmptyTheBuffer) {
  for (Key end : {Key::Space, Key::Tab, Key::Return, Key::KpReturn}) {
    click(Key::KeyX);
    // The text has to survive the press because the trigger check runs on the release. Clearing it
    // on the press would leave that check nothing to match.
    press(end);
    EXPECT_EQ(f.typed.text(), "x");  // kept for the trigger check
    release(end);
    EXPECT_EQ(f.typed.text(), "") << platform::key_name(end);
  }
  click(Key::KeyX);
  // Called only to discard what the click on X journalled, so the expectation below sees the mouse
  // events alone.
  sent();
  listener.handle_input_event(InputEvent::button_press(1));
  listener.handle_input_event(InputEvent::mouse_move(5, 5));
  EXPECT_EQ(f.typed.text(), "x");
  listener.handle_input_event(InputEvent::button_release(1));
  EXPECT_EQ(f.typed.text(), "");
  EXPECT_EQ(sent(), (std::vector<std::string>{R"(emit to main toolbar-code "")"}));

  click(Key::KeyS);
  // Escape empties the buffer in the middle of a word, so the "s" before it is gone and only "g"
  // is left.
  click(Key::Escape);
  click(Key::KeyG);
  EXPECT_EQ(f.typed.text(), "g");
}

// While suppressed, the buffer is still kept up to date. "s" is stored, the button release empties
// it without a toolbar code, and the next key gives "i" rather than "si".
TEST_F(ListenerTest, SuppressionStopsOnlyTheToolbarCode) {
  set_emit_suppressed(true);
  click(Key::KeyS);
  listener.handle_input_event(InputEvent::button_release(1));
  EXPECT_EQ(sent(), (std::vector<std::string>{R"(emit to main KeyPress "s")"}));
  click(Key::KeyI);
  EXPECT_EQ(f.typed.text(), "i");
}

TEST_F(ListenerTest, ReleasesRunTheTriggerCheckWhateverModifiersAreHeld) {
  f.configure(true, {"alt"});
  f.set_triggers({trigger("sig")});
  for (Key k : {Key::KeyS, Key::KeyI, Key::KeyG}) click(k);
  // Control stays down while Alt is clicked, and the check still runs on Alt's release. Alt adds
  // no character, so the expansion reports trigger_typed_char as false.
  press(Key::ControlLeft);
  click(Key::Alt);
  ASSERT_EQ(f.actions.actions().size(), 1u);
  EXPECT_FALSE(std::get<Expand>(f.actions.actions()[0]).trigger_typed_char);
}

// The executor's own keys come back through the hook; after an expansion
// they must not start another, even with no trigger key needed and the
// debounce long past.
TEST_F(ListenerTest, TheExecutorsOwnKeysNeverStartAnotherExpansion) {
  f.configure(false, {});
  // The extra triggers are traps. "ins" is the display name of Insert, so it would match if names
  // were stored as text, and "g" would match if the last typed letter outlived the expansion.
  f.set_triggers({trigger("sig"), trigger("ins"), trigger("g")});
  for (Key k : {Key::KeyS, Key::KeyI, Key::KeyG}) click(k);
  ASSERT_EQ(f.actions.actions().size(), 1u);
  f.clock.advance(std::chrono::seconds(1));

  for (int i = 0; i < 3; ++i) click(Key::Backspace);
  release(Key::ShiftLeft);  // the paste chord
  press(Key::ShiftLeft);
  click(Key::Insert);
  release(Key::ShiftLeft);
  for (int i = 0; i < 2; ++i) click(Key::LeftArrow);
  EXPECT_EQ(f.actions.actions().size(), 1u);
  EXPECT_EQ(f.typed.text(), "");
}

// With a TypeAhead, our own keys typed back ("sig " after the content)
// neither fill the buffer nor expand again, while the user's keys typed
// meanwhile do both, and are claimed for the expansion before them.
TEST_F(ListenerTest, OwnKeysAreToldFromTheUsersKeysTypedMeanwhile) {
  // This test needs a check and a listener that share one TypeAhead, so it builds its own pair.
  // They hide the fixture's listener but still use its typed text, store and actions.
  TypeAhead ahead;
  TriggerCheck check{f.typed, f.foreground, f.actions, f.clock, &ahead};
  check.set_database(f.db);
  Listener listener{{hook, windows, events, f.typed, check, &ahead}};
  f.configure(false, {});
  f.set_triggers({trigger("sig")});
  const auto type = [&](std::initializer_list<Key> keys, bool own) {
    for (Key k : keys) {
      for (const auto action : {platform::KeyAction::Press, platform::KeyAction::Release}) {
        // An own key is announced before its event is delivered, press and release separately,
        // since that is how the listener can tell it from the user's.
        if (own) ahead.expect({action, k});
        listener.handle_input_event(action == platform::KeyAction::Press ? InputEvent::key_press(k)
                                                                         : InputEvent::key_release(k));
      }
    }
  };
  type({Key::KeyS, Key::KeyI, Key::KeyG}, false);
  ASSERT_EQ(f.actions.actions().size(), 1u);
  const auto claim = std::get<Expand>(f.actions.actions()[0]).claim;
  ASSERT_TRUE(claim.has_value());

  // Releasing Space empties the buffer, so only the "s" remains. The own Backspace below would
  // erase it if it were taken for the user's.
  type({Key::Space, Key::KeyS}, false);                           // the user's, meanwhile
  type({Key::Backspace, Key::KeyS, Key::KeyI, Key::KeyG}, true);  // ours
  EXPECT_EQ(f.typed.text(), "s");
  type({Key::KeyI, Key::KeyG}, false);  // the user's "sig": a second expansion, at once
  // The virtual clock has not moved since the first expansion, so the debounce does not hold back
  // a second one here.
  ASSERT_EQ(f.actions.actions().size(), 2u);
  ASSERT_TRUE(ahead.activate(*claim));
  // Only the user's keys count towards the claim's tail: 3 bytes for the first "sig" and 4 for "
  // sig". The eight own events add nothing.
  EXPECT_EQ(ahead.tail(*claim)->field.size(), 3u + 4u);  // "sig" and the user's " sig"
}

TEST_F(ListenerTest, TheHookIsEnteredOncePerListener) {
  base::log::ScopedCapture capture(Level::Warn);
  EXPECT_FALSE(listener.is_running());
  listener.start();
  ASSERT_TRUE(listener.is_running());
  listener.start();  // a second start enters no second hook
  EXPECT_TRUE(listener.is_running());
  // The single line at Warn or above comes from the second start.
  EXPECT_EQ(capture.sink().lines().size(), 1u);

  listener.stop();  // only the flag: the hook goes on
  EXPECT_FALSE(listener.is_running());
  // These keys arrive after stop() and still reach the buffer. The wait is needed before reading
  // the text, because the hook delivers on its own time.
  hook.feed({InputEvent::key_press(Key::KeyZ), InputEvent::key_release(Key::KeyZ)});
  hook.wait_until_delivered();
  EXPECT_EQ(f.typed.text(), "z");
  listener.start();
  EXPECT_TRUE(listener.is_running());

  // A hook that ends leaves the listener dead for good.
  hook.end(records::KeyboardError::listener_error("display lost"));
  // The flag falls some time after the hook ends, so it is polled rather than read once.
  ASSERT_TRUE(eventually([&] { return !listener.is_running(); }));
  EXPECT_TRUE(capture.sink().contains(Level::Error, "[Listener] Keyboard listener has stopped and CANNOT be restarted!"));
  listener.start();
  EXPECT_TRUE(listener.is_running());  // reported, though nothing arrives
}

// The window is looked up at start, not at construction: building the listener without one is
// fine, and start() then logs an error and leaves it not running.
TEST_F(ListenerTest, StartsNothingWithoutTheMainWindow) {
  base::log::ScopedCapture capture(Level::Error);
  fakes::RecordingWindows none{journal};
  Listener orphan({hook, none, events, f.typed, f.check});
  orphan.start();
  EXPECT_FALSE(orphan.is_running());
  EXPECT_TRUE(capture.sink().contains(Level::Error, "[Listener] Could not get main window"));
}

}  // namespace
}  // namespace mq::keyboard
