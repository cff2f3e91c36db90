/*
 * Drives Input against a simulator that records the events it is given and a clock the test can
 * read, then compares both with expected values. Tables of cases pair a call on Input with the
 * exact event list, the time of each event and the total time spent. Other tests refuse a chosen
 * event to see which later events are still sent and which error comes back, or capture the log
 * and check its lines and levels. Clock, simulator and Input belong together: the simulator stamps
 * events from the same clock that Input is built with.
 */
#include "keyboard/input.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "fakes/recording_simulator.hpp"
#include "fakes/virtual_clock.hpp"

namespace mq::keyboard {
namespace {

using fakes::RecordingSimulator;
using platform::Key;
using platform::KeyAction;
using platform::SyntheticEvent;
using std::chrono::milliseconds;
using Sent = RecordingSimulator::Sent;

// Builds an expected record: `at` is milliseconds on the test's clock, and `accepted` is false for
// an event the simulator refused. Refused events are recorded too, so they belong in the expected
// lists.
Sent down(Key key, int at, bool accepted = true) { return {{KeyAction::Press, key}, milliseconds(at), accepted}; }
Sent up(Key key, int at, bool accepted = true) { return {{KeyAction::Release, key}, milliseconds(at), accepted}; }

// Gives the failure messages one readable line per run, each event followed by its time, as in
// "...@20(refused) ".
std::string describe(const std::vector<Sent>& events) {
  std::string out;
  for (const auto& e : events) {
    out += e.event.debug_string() + "@" + std::to_string(e.at.count()) + (e.accepted ? "" : "(refused)") + " ";
  }
  return out;
}

class InputTest : public ::testing::Test {
 protected:
  // The order of these three matters: members are constructed as declared, and the simulator takes
  // the clock, and Input takes both.
  fakes::VirtualClock clock_;
  RecordingSimulator simulator_{clock_};
  Input input_{simulator_, clock_};

  // Refuses the `nth` (from 1) event equal to `event`.
  void refuse(SyntheticEvent event, int nth = 1) {
    // The count lives in the lambda and grows only when the event matches, because && stops at a
    // mismatch. With nth = 2 the first match passes, the second is refused and the third passes
    // again.
    simulator_.refuse_if(
        [event, nth, seen = 0](const SyntheticEvent& e) mutable { return e == event && ++seen == nth; });
  }
};

// Every example sequence, as the simulator saw it and with the virtual time
// each event was sent at.
TEST_F(InputTest, EventSequencesAndPauses) {
  const Key bs = Key::Backspace;
  const struct Case {
    std::string name;
    // Returns the result that the loop expects to be a success. The delete_and_paste case uses the
    // comma operator to put a default InputResult in its place, so that case is judged by its
    // events and time alone.
    std::function<InputResult(Input&)> run;
    std::vector<Sent> events;
    // Checked apart from the events because a pause after the last event leaves no trace in their
    // times.
    int total_ms;
  } cases[] = {
      {"delete_chars(0)", [](Input& in) { return in.delete_chars(0); }, {}, 0},
      {"delete_chars(3)",
       [](Input& in) { return in.delete_chars(3); },
       {down(bs, 0), up(bs, 0), down(bs, 0), up(bs, 0), down(bs, 0), up(bs, 0)},
       0},
      {"paste",
       [](Input& in) { return in.paste(); },
       {up(Key::ShiftLeft, 0), down(Key::ShiftLeft, 0), down(Key::Insert, 0), up(Key::Insert, 0),
        up(Key::ShiftLeft, 0)},
       0},
      {"delete_and_paste(1)",
       [](Input& in) { return in.delete_and_paste(1), InputResult(); },
       {down(bs, 0), up(bs, 0), up(Key::ShiftLeft, 0), down(Key::ShiftLeft, 0), down(Key::Insert, 0),
        up(Key::Insert, 0), up(Key::ShiftLeft, 0)},
       0},
      {"type_text Hi!",
       [](Input& in) { return in.type_text("Hi!"); },
       {down(Key::ShiftLeft, 0), down(Key::KeyH, 0), up(Key::KeyH, 0), up(Key::ShiftLeft, 0), down(Key::KeyI, 0),
        up(Key::KeyI, 0)},
       0},
      {"type_text skips an accented letter and a carriage return",
       [](Input& in) { return in.type_text("\xC3\xA9\r\n"); },
       {down(Key::Return, 0), up(Key::Return, 0)},
       0},
      {"type_keys replays Shift as it was held",
       [](Input& in) { return in.type_keys({{Key::Num1, true}, {Key::Space, false}}); },
       {down(Key::ShiftLeft, 0), down(Key::Num1, 0), up(Key::Num1, 0), up(Key::ShiftLeft, 0), down(Key::Space, 0),
        up(Key::Space, 0)},
       0},
      {"send_key up",
       [](Input& in) { return in.send_key("up", {}); },
       {down(Key::UpArrow, 0), up(Key::UpArrow, 0)},
       0},
      // 10 ms after each modifier goes down or up.
      {"send_key A with ctrl and Shift",
       [](Input& in) {
         // Ctrl goes down at 0 and Shift at 10, and the key is clicked at 20 after the second
         // pause. The click itself takes no time, so Shift, released first in reverse order, comes
         // up at 20 and Ctrl at 30. The pause after that last release brings the total to 40.
         return in.send_key("A", {"ctrl", "Shift"});
       },
       {down(Key::ControlLeft, 0), down(Key::ShiftLeft, 10), down(Key::KeyA, 20), up(Key::KeyA, 20),
        up(Key::ShiftLeft, 20), up(Key::ControlLeft, 30)},
       40},
      {"send_key drops an unknown modifier",
       [](Input& in) {
         // The dropped modifier costs neither an event nor a pause: Ctrl is still pressed at 0,
         // and the two pauses around its press and release make 20.
         return in.send_key("a", {"Hyper", "ctrl"});
       },
       {down(Key::ControlLeft, 0), down(Key::KeyA, 10), up(Key::KeyA, 10), up(Key::ControlLeft, 10)},
       20},
      {"send_key keeps a repeated modifier",
       [](Input& in) {
         // Both names stand for Key::Alt and are not merged, so Alt is pressed twice and released
         // twice, with four pauses of 10 ms.
         return in.send_key("Tab", {"alt", "Option"});
       },
       {down(Key::Alt, 0), down(Key::Alt, 10), down(Key::Tab, 20), up(Key::Tab, 20), up(Key::Alt, 20),
        up(Key::Alt, 30)},
       40},
  };
  // A fresh clock and simulator for each case make its times start at 0 and keep events of earlier
  // cases out of its list.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::VirtualClock clock;
    RecordingSimulator simulator(clock);
    Input input(simulator, clock);
    EXPECT_TRUE(c.run(input).has_value());
    EXPECT_EQ(simulator.sent(), c.events) << describe(simulator.sent());
    EXPECT_EQ(clock.elapsed(), milliseconds(c.total_ms));
  }
}

// Several spellings lead to one key, and modifier names also work as the main key. A capital
// letter such as "Q" gives the plain key: send_key adds no Shift of its own.
TEST_F(InputTest, SendKeyNames) {
  const std::pair<std::string, Key> names[] = {
      {"Up", Key::UpArrow},
      {"Down", Key::DownArrow},
      {"down", Key::DownArrow},
      {"ArrowDown", Key::DownArrow},
      {"Left", Key::LeftArrow},
      {"ArrowLeft", Key::LeftArrow},
      {"right", Key::RightArrow},
      {"ArrowRight", Key::RightArrow},
      {"Enter", Key::Return},
      {"return", Key::Return},
      {"Esc", Key::Escape},
      {"escape", Key::Escape},
      {"Del", Key::Delete},
      {"delete", Key::Delete},
      {"backspace", Key::Backspace},
      {"Tab", Key::Tab},
      {"space", Key::Space},
      {"Home", Key::Home},
      {"end", Key::End},
      {"PgUp", Key::PageUp},
      {"pageup", Key::PageUp},
      {"PgDown", Key::PageDown},
      {"PageDown", Key::PageDown},
      {"F1", Key::F1},
      {"f12", Key::F12},
      {"F10", Key::F10},
      {"Option", Key::Alt},
      {"control", Key::ControlLeft},
      {"Cmd", Key::MetaLeft},
      {"command", Key::MetaLeft},
      {"shift", Key::ShiftLeft},
      {"0", Key::Num0},
      {"9", Key::Num9},
      {"z", Key::KeyZ},
      {"Q", Key::KeyQ},
  };
  for (const auto& [name, key] : names) {
    fakes::VirtualClock clock;
    RecordingSimulator simulator(clock);
    Input input(simulator, clock);
    ASSERT_TRUE(input.send_key(name, {}).has_value()) << name;
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(simulator.sent(), (std::vector{down(key, 0), up(key, 0)})) << name;
  }
}

// Matching is not fully case-blind: "Up" and "up" are known names but "UP" is not, and the
// function keys are refused at F0, F13 and the zero-padded F01. Insert has no name here although
// paste sends that key.
TEST_F(InputTest, UnknownKeyNamesSendNothing) {
  for (const std::string name : {"arrowup", "UP", "ENTER", "F13", "F0", "F01", "Insert", "ins", "!", "", "ab"}) {
    // The valid modifier is there on purpose: the key name must be resolved before Ctrl is
    // pressed, or an unknown name would leave events and a pause behind.
    const auto sent = input_.send_key(name, {"ctrl"});
    ASSERT_FALSE(sent.has_value()) << name;
    EXPECT_EQ(sent.error().to_string(), "Input simulation error: Unknown key: " + name);
  }
  // All the names went through the same Input, so one check after the loop covers every one of
  // them.
  EXPECT_THAT(simulator_.sent(), ::testing::IsEmpty());
  EXPECT_EQ(clock_.elapsed(), milliseconds(0));
}

TEST_F(InputTest, RefusedEventsStopWhereTheyShould) {
  const struct Case {
    std::string name;
    SyntheticEvent refused;
    // Which occurrence of `refused` fails, counted from 1. With 2, the first Backspace press goes
    // through and the second is refused.
    int nth;
    // For delete_and_paste the comma operator replaces the result, so its case expects no error
    // even though the deletion fails; the proof is that no Shift or Insert event follows the
    // refused Backspace.
    std::function<InputResult(Input&)> run;
    std::vector<Sent> events;
    int total_ms;
    std::string error;  // empty: ok
  } cases[] = {
      {"a failing click inside send_key still releases the modifiers",
       {KeyAction::Press, Key::KeyA},
       1,
       [](Input& in) {
         // The press of A is refused at 20, so no release of A follows, but both modifiers are
         // still released with their pauses. The error returned is that of the click.
         return in.send_key("A", {"ctrl", "Shift"});
       },
       {down(Key::ControlLeft, 0), down(Key::ShiftLeft, 10), down(Key::KeyA, 20, false), up(Key::ShiftLeft, 20),
        up(Key::ControlLeft, 30)},
       40,
       "Input simulation error: Simulate error: KeyPress(KeyA)"},
      {"a failing modifier press ends send_key after its pause",
       {KeyAction::Press, Key::ControlLeft},
       1,
       [](Input& in) {
         // The pause follows the press even when it is refused, hence 10 ms in total. Shift is not
         // tried, and Ctrl, which never went down, is not released.
         return in.send_key("A", {"ctrl", "Shift"});
       },
       {down(Key::ControlLeft, 0, false)},
       10,
       "Input simulation error: Simulate error: KeyPress(ControlLeft)"},
      {"a failing modifier release is ignored",
       {KeyAction::Release, Key::ShiftLeft},
       1,
       [](Input& in) {
         // The refused release of Shift still takes its 10 ms pause, so Ctrl comes up at 30 as
         // usual and the call succeeds.
         return in.send_key("A", {"ctrl", "Shift"});
       },
       {down(Key::ControlLeft, 0), down(Key::ShiftLeft, 10), down(Key::KeyA, 20), up(Key::KeyA, 20),
        up(Key::ShiftLeft, 20, false), up(Key::ControlLeft, 30)},
       40,
       ""},
      {"a failing click release is returned",
       {KeyAction::Release, Key::Tab},
       1,
       [](Input& in) { return in.key_click(Key::Tab); },
       {down(Key::Tab, 0), up(Key::Tab, 0, false)},
       0,
       "Input simulation error: Simulate error: KeyRelease(Tab)"},
      {"delete_chars stops at the first failed click",
       {KeyAction::Press, Key::Backspace},
       2,
       [](Input& in) { return in.delete_chars(3); },
       {down(Key::Backspace, 0), up(Key::Backspace, 0), down(Key::Backspace, 0, false)},
       0,
       "Input simulation error: Simulate error: KeyPress(Backspace)"},
      {"paste goes on when the first Shift release is refused",
       {KeyAction::Release, Key::ShiftLeft},
       1,
       [](Input& in) { return in.paste(); },
       {up(Key::ShiftLeft, 0, false), down(Key::ShiftLeft, 0), down(Key::Insert, 0), up(Key::Insert, 0),
        up(Key::ShiftLeft, 0)},
       0,
       ""},
      {"paste stops at a refused Insert",
       {KeyAction::Press, Key::Insert},
       1,
       [](Input& in) { return in.paste(); },
       {up(Key::ShiftLeft, 0), down(Key::ShiftLeft, 0), down(Key::Insert, 0, false)},
       0,
       "Input simulation error: Simulate error: KeyPress(Insert)"},
      {"a failed deletion means no paste",
       {KeyAction::Press, Key::Backspace},
       2,
       [](Input& in) { return in.delete_and_paste(2), InputResult(); },
       {down(Key::Backspace, 0), up(Key::Backspace, 0), down(Key::Backspace, 0, false)},
       0,
       ""},
      {"type_text stops at the first refused event",
       {KeyAction::Press, Key::KeyB},
       1,
       [](Input& in) { return in.type_text("abc"); },
       {down(Key::KeyA, 0), up(Key::KeyA, 0), down(Key::KeyB, 0, false)},
       0,
       "Input simulation error: Simulate error: KeyPress(KeyB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::VirtualClock clock;
    RecordingSimulator simulator(clock);
    simulator.refuse_if([&c, seen = 0](const SyntheticEvent& e) mutable { return e == c.refused && ++seen == c.nth; });
    Input input(simulator, clock);
    const auto result = c.run(input);
    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value());
    } else {
      // Ends the test here if there is no error, since the next line reads it.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().to_string(), c.error);
    }
    EXPECT_EQ(simulator.sent(), c.events) << describe(simulator.sent());
    EXPECT_EQ(clock.elapsed(), milliseconds(c.total_ms));
  }
}

TEST_F(InputTest, FailureLogLines) {
  base::log::ScopedCapture capture;
  // The first character is deleted and the second fails. The log counts characters from 0, so the
  // failure is reported for char 1.
  refuse({KeyAction::Press, Key::Backspace}, 2);
  input_.delete_and_paste(2);
  const auto& sink = capture.sink();
  EXPECT_TRUE(sink.contains(base::log::Level::Info, "[Input] delete_and_paste: 2 chars"));
  EXPECT_TRUE(sink.contains(base::log::Level::Error, "[Input] Failed to simulate: KeyPress(Backspace)"));
  EXPECT_TRUE(
      sink.contains(base::log::Level::Error,
                    "[Input] Failed to delete char 1: SimulationError(\"Simulate error: KeyPress(Backspace)\")"));
  EXPECT_TRUE(
      sink.contains(base::log::Level::Error,
                    "[Input] Failed to delete chars: SimulationError(\"Simulate error: KeyPress(Backspace)\")"));
  // This line would come before the paste; its absence shows that the failed deletion ended the
  // call first.
  EXPECT_FALSE(sink.contains(base::log::Level::Debug, "[Input] About to paste..."));

  // A new predicate with its own count, so the first Insert press from here on is refused.
  refuse({KeyAction::Press, Key::Insert});
  input_.paste_only();
  EXPECT_TRUE(sink.contains(base::log::Level::Info, "[Input] paste_only"));
  EXPECT_TRUE(sink.contains(base::log::Level::Info, "[Input] key_combo: ShiftLeft + Insert"));
  EXPECT_TRUE(sink.contains(base::log::Level::Error,
                            "[Input] Failed to paste: SimulationError(\"Simulate error: KeyPress(Insert)\")"));
  // Logged even though the paste failed, so this line does not mean that the text was inserted.
  EXPECT_TRUE(sink.contains(base::log::Level::Debug, "[Input] paste_only completed"));
}

// Snippet text may be a password: the text itself is never logged above
// trace level.
TEST_F(InputTest, TypedTextIsLoggedOnlyAtTrace) {
  base::log::ScopedCapture capture;
  ASSERT_TRUE(input_.type_text("s3cret pa55\n!").has_value());
  std::vector<std::string> above_trace;
  for (const auto& line : capture.sink().lines()) {
    // Keeps the lines of every level but Trace, so a leak at any of them would be seen.
    if (line.level != base::log::Level::Trace) above_trace.push_back(line.message);
  }
  // The count includes the characters that cannot be typed: 6 + 1 + 4 + 1 for the words, space and
  // newline, and 1 for '!'.
  EXPECT_THAT(above_trace, ::testing::Contains("[Input] type_text: 13 chars"));
  // A skipped character is named by itself, which is the one piece of the text expected outside
  // Trace.
  EXPECT_THAT(above_trace, ::testing::Contains("[Input] Cannot type char: '!'"));
  for (const auto& message : above_trace) EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr("s3cret")));
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Trace, "[Input] type_text: \"s3cret pa55\\n!\""));
}

TEST_F(InputTest, TypeTextWarnsOncePerSkippedCharacter) {
  base::log::ScopedCapture capture;
  // Skipping works on characters, not bytes: the two bytes of é give one warning, and the stray
  // byte is reported as U+FFFD, the replacement character. The call still succeeds.
  ASSERT_TRUE(input_.type_text("a\r\xC3\xA9\xFF").has_value());  // CR, é, a stray byte
  std::vector<std::string> warnings;
  for (const auto& line : capture.sink().lines()) {
    if (line.level == base::log::Level::Warn) warnings.push_back(line.message);
  }
  // ElementsAre also fixes the order and rules out further warnings.
  EXPECT_THAT(warnings,
              ::testing::ElementsAre("[Input] Cannot type char: '\\r'", "[Input] Cannot type char: '\xC3\xA9'",
                                     "[Input] Cannot type char: '\xEF\xBF\xBD'"));
  EXPECT_EQ(simulator_.sent(), (std::vector{down(Key::KeyA, 0), up(Key::KeyA, 0)}));
}

TEST_F(InputTest, EveryTypableCharacter) {
  const std::string unshifted = "abcdefghijklmnopqrstuvwxyz0123456789 \t\n`-=[]\\;',./";
  // 26 letters, 10 digits, 3 kinds of white space and 11 punctuation marks. A press and a release
  // for each make the 100 events below.
  ASSERT_EQ(unshifted.size(), 50u);
  ASSERT_TRUE(input_.type_text(unshifted).has_value());
  ASSERT_EQ(simulator_.sent().size(), 100u);
  for (const auto& sent : simulator_.sent()) EXPECT_NE(sent.event.key, Key::ShiftLeft);

  // Starts from an empty record, so the events of the first part are not counted again.
  fakes::VirtualClock clock;
  RecordingSimulator simulator(clock);
  Input input(simulator, clock);
  ASSERT_TRUE(input.type_text("ABCDEFGHIJKLMNOPQRSTUVWXYZ").has_value());
  // Each capital takes four events: Shift down, key down, key up, Shift up. Shift is not held
  // across neighbouring capitals.
  EXPECT_EQ(simulator.sent().size(), 26u * 4);
  // Unlike send_key, type_text does not pause around Shift.
  EXPECT_EQ(clock.elapsed(), milliseconds(0));

  fakes::VirtualClock skipped_clock;
  RecordingSimulator skipped(skipped_clock);
  Input skipping(skipped, skipped_clock);
  // Symbols that need Shift are skipped, as are the carriage return and the delete character, and
  // text made only of these still counts as a success.
  ASSERT_TRUE(skipping.type_text("!@#$%^&*()_+{}|:\"<>?~\r\x7f").has_value());
  EXPECT_THAT(skipped.sent(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace mq::keyboard
