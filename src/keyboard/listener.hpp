// The keyboard listener: every key and mouse-button event of the session,
// from the global input hook, kept in the typed-text buffer, told to the
// main window, and every key release handed to the trigger check.
//
// Per event, on the hook's thread, before the hook's next event:
// - key press: the modifier flags follow Alt, AltGr, Control and Meta (one
//   flag) and Shift (another); a key with a display name is sent to the
//   window "main" as "KeyPress". While a modifier other than Shift is held
//   the buffer is left alone (Ctrl+C types nothing). Otherwise the key
//   becomes a DetectorKey (the US table, Shift deciding the case) and the
//   buffer's text after it goes to "main" as "toolbar-code". Keys without a
//   display name are ignored.
// - key release: the flags follow; a key with a display name runs the
//   trigger check (whatever modifiers are held: Alt may be a trigger key);
//   Return, keypad Enter, Space and Tab then empty the buffer and send
//   "toolbar-code" "".
// - mouse-button release: the buffer empties, "toolbar-code" "". Presses,
//   moves and the wheel are ignored.
// "toolbar-code" is never sent while an insertion suppresses it
// (emit_suppression.hpp); nothing else is.
//
// The program's own keys (an insertion's Backspaces, paste chord and the
// keys it types back) come back through the hook too. With a TypeAhead they
// are recognised as such: they are shown as "KeyPress", but move neither
// the modifier flags nor the buffer and never reach the trigger check, so keys the
// user typed meanwhile stay in the buffer and keys typed back never expand a
// second time. Each key press of the user's is also told to the TypeAhead:
// Shift and the other modifiers alone count for nothing; a key of the
// character table or Space is text; anything else is not.
//
// The hook runs once per process and cannot be stopped: `start` enters it
// on a thread of its own the first time, and only sets the running flag
// again after that, whether the hook still runs (stopped by command) or has
// ended (then nothing arrives any more; only a restart brings it back).
// `stop` clears the running flag and nothing else: abbreviations keep
// expanding. A hook that returns is logged with its cause and never entered
// again.
//
// Thread-safety: `start`, `stop`, `is_running` and `clear_buffer` may be
// called from any thread; `handle_input_event` is the hook's callback and
// runs on one thread at a time. Destroying a listener whose hook still runs
// waits for the hook to end: the program's listener lives as long as the
// process.
#pragma once

#include <atomic>
#include <mutex>
#include <string_view>
#include <thread>

#include "keyboard/detector.hpp"
#include "keyboard/trigger.hpp"
#include "keyboard/type_ahead.hpp"
#include "platform/input_hook.hpp"
#include "shell/bridge.hpp"
#include "window/search/search_window.hpp"

namespace mq::keyboard {

inline constexpr std::string_view kMainWindow = "main";

struct ListenerServices {
  platform::InputHook& hook;
  window::search::WindowOps& windows;
  shell::EventSink& events;
  TypedText& typed;
  TriggerCheck& trigger;
  // Tells the program's own keys from the user's; without it every key is
  // taken as typed.
  TypeAhead* type_ahead = nullptr;
};

class Listener {
 public:
  // Each service must outlive the listener.
  explicit Listener(ListenerServices services) : services_(services) {}
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Starts the hook's thread once per listener; see the file comment. Does
  // nothing, flags included, while the window "main" does not exist.
  void start();

  // Clears the running flag; the hook goes on.
  void stop();

  bool is_running() const;

  void clear_buffer() { services_.typed.clear(); }

  // The hook's callback.
  void handle_input_event(const platform::InputEvent& event);

 private:
  void listen();
  // Whether the event is the echo of one of the program's own.
  bool is_own(platform::KeyAction action, platform::Key key);
  void on_key_press(platform::Key key);
  void on_key_release(platform::Key key);
  void emit_toolbar_code(std::string_view text);

  ListenerServices services_;

  mutable std::mutex flags_mutex_;  // guards the two flags below
  bool initialized_ = false;        // the hook's thread was started; never cleared
  bool running_ = false;            // what is_running reports

  // Written by the callback only.
  std::atomic<bool> modifier_pressed_{false};
  std::atomic<bool> shift_pressed_{false};

  std::thread thread_;
};

}  // namespace mq::keyboard
