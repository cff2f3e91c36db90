// Synthetic keyboard input for the focused application: erasing typed
// abbreviations with Backspace, pasting with Shift+Insert, typing plain
// ASCII text key by key and sending a named key with modifiers.
//
// Every event goes through the platform's input simulator one key at a time.
// The X server queues simulated events in the order it accepts them, and the
// simulator returns once the server has processed its event, so an event
// needs no pause after it: the application receives the keys in order
// whenever it reads them, and the selection is owned before the paste chord
// because a clipboard write returns only then. The only pause left is
// around the modifiers of `send_key` (see input.cpp). Pauses go
// through the Clock, so tests run them on virtual time.
//
// With a TypeAhead, every event is announced to it before it is sent (and
// withdrawn when refused), so that the listener tells its echo from the
// user's keys.
//
// The paste chord is Shift+Insert, not Ctrl+V: terminals paste with it too.
// Typed text goes through a fixed US-layout table: a-z, A-Z (with Shift),
// 0-9, space, tab, line feed (Return) and the unshifted punctuation
// ` - = [ ] \ ; ' , . / ; any other character (shifted symbols, carriage
// return, non-ASCII) is skipped with a warning.
//
// Failures are KeyboardError's input-simulation kind: "Simulate error: "
// with the refused event, or "Unknown key: " with the name send_key could
// not resolve.
//
// Typed text may be a secret (snippets hold passwords), so it is logged only
// at trace level; the info line gives its length.
//
// Thread-safety: Input keeps no state between calls; it may be used from any
// thread. Two threads using it at once interleave their events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "keyboard/type_ahead.hpp"
#include "platform/input_simulator.hpp"
#include "records/errors.hpp"

namespace mq::keyboard {

using InputResult = base::Result<void, records::KeyboardError>;

class Input {
 public:
  Input(platform::InputSimulator& simulator, base::Clock& clock, TypeAhead* type_ahead = nullptr)
      : simulator_(simulator), clock_(clock), type_ahead_(type_ahead) {}

  // Hands one event to the simulator.
  InputResult simulate(platform::SyntheticEvent event);

  // Press, release. A failed press is returned and nothing released.
  InputResult key_click(platform::Key key);

  // `count` clicks of Backspace, stopping at the first that fails.
  InputResult delete_chars(std::uint64_t count);

  // The paste chord: Shift up, Shift down, Insert down, Insert up, Shift up.
  // The first Shift up (in case the user still holds it) may fail; a later
  // failure is returned at once.
  InputResult paste();

  // paste; a failure is logged.
  void paste_only();

  // delete_chars(count) (none for 0), then paste. A failed deletion is
  // logged and nothing is pasted; a failed paste is logged.
  void delete_and_paste(std::uint64_t count);

  // Presses the modifiers in order (10 ms after each), clicks the key, and
  // releases the modifiers in reverse order (10 ms after each) even when the
  // click failed; the click's result. Key names: "Up"/"up"/"ArrowUp" and the
  // other arrows, "Enter", "Esc", "Del", "Backspace", "Tab", "Space", "Home",
  // "End", "PgUp"/"PageUp", "PgDown"/"PageDown", "F1"-"F12", "Alt"/"Option",
  // "Ctrl"/"Control", "Meta"/"Cmd"/"Command", "Shift", a digit or a letter
  // (either case, no Shift added), matched exactly in capitalised or
  // lower-case spelling. Modifier names are Alt, Ctrl, Meta and Shift with
  // their spellings; others are dropped.
  InputResult send_key(std::string_view key_name, const std::vector<std::string>& modifier_names);

  // Types `text` (UTF-8) through the US-layout table, stopping at the first
  // refused event.
  InputResult type_text(std::string_view text);

  // Presses the keys as the user did, each with Shift when it was held,
  // stopping at the first refused event.
  InputResult type_keys(const std::vector<TypedKey>& keys);

 private:
  InputResult type_key(TypedKey key);
  // simulate, but no echo is announced for the event.
  InputResult send_unannounced(platform::SyntheticEvent event);
  void pause(std::chrono::milliseconds duration);

  platform::InputSimulator& simulator_;
  base::Clock& clock_;
  TypeAhead* type_ahead_;
};

}  // namespace mq::keyboard
