// The global input hook: every key and mouse event of the signed-in user, in
// every application, handed to a callback on the hook's own thread.
//
// One call of `listen` per process runs the hook. It blocks its thread for as
// long as the hook runs, calling the callback once per event, one event at a
// time, in the order the events happened. It returns only when the hook
// fails or ends (its connection to the desktop is lost, say): a hook cannot
// be stopped, and it cannot be entered twice. A second call returns
// AlreadyListening at once, whether or not the first has returned.
//
// Events that this program synthesises itself (the input simulator) reach the
// hook like typed ones; the hook reports everything.
//
// A held key that the system repeats is reported as repeated presses of that
// key and one release at the end.
//
// Thread-safety: `listen` may be called from any thread; the callback runs on
// the thread that called it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.hpp"
#include "platform/keys.hpp"
#include "records/errors.hpp"

namespace mq::platform {

struct InputEvent {
  // Down is a press, Up a release. (Not KeyPress and the like: Xlib
  // defines those as macros.)
  enum class Kind : std::uint8_t { KeyDown, KeyUp, ButtonDown, ButtonUp, MouseMove, Wheel };

  Kind kind = Kind::KeyDown;
  Key key = Key::Unknown;      // KeyDown, KeyUp
  std::uint32_t key_code = 0;  // KeyDown, KeyUp: the platform's own code of the key
  std::uint32_t button = 0;    // ButtonDown, ButtonUp: 1 left, 2 middle, 3 right, 8 and up others
  int x = 0;                   // MouseMove: the pointer's position on the screen
  int y = 0;
  int delta_x = 0;  // Wheel: one notch right (+1) or left (-1)
  int delta_y = 0;  // Wheel: one notch up (+1) or down (-1)

  static InputEvent key_press(Key key, std::uint32_t key_code = 0) { return {Kind::KeyDown, key, key_code}; }
  static InputEvent key_release(Key key, std::uint32_t key_code = 0) { return {Kind::KeyUp, key, key_code}; }
  static InputEvent button_press(std::uint32_t button) { return {.kind = Kind::ButtonDown, .button = button}; }
  static InputEvent button_release(std::uint32_t button) { return {.kind = Kind::ButtonUp, .button = button}; }
  static InputEvent mouse_move(int x, int y) { return {.kind = Kind::MouseMove, .x = x, .y = y}; }
  static InputEvent wheel(int delta_x, int delta_y) {
    return {.kind = Kind::Wheel, .delta_x = delta_x, .delta_y = delta_y};
  }

  // "KeyPress(KeyA)", "KeyRelease(Unknown(191))", "ButtonRelease(1)",
  // "MouseMove(10, 20)", "Wheel(0, -1)".
  std::string debug_string() const;

  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

class InputHook {
 public:
  using Callback = std::function<void(const InputEvent&)>;

  virtual ~InputHook() = default;

  // Runs the hook on the calling thread (see the file comment). Returns
  // nothing when the hook ended, ListenerError with the reason when it failed
  // or could not start, AlreadyListening when the hook was entered before.
  virtual base::Result<void, records::KeyboardError> listen(Callback callback) = 0;

  // Whether the hook could listen here: the desktop is reachable and lets a
  // program watch every application's input. Asks afresh at every call;
  // fails with the reason.
  virtual base::Result<void, std::string> check_access() = 0;
};

}  // namespace mq::platform
