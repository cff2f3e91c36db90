/*
 * Runs the input hook on its own thread and turns its events into messages for the main window,
 * typed text and trigger checks. Key events are first compared with the echoes announced to the
 * TypeAhead, so that recognised keys of our own change neither the modifier flags nor the typed
 * text. A press updates the flags, the TypeAhead and the text; the release runs the trigger check
 * and, after a word-ending key, empties the text. running_ and initialized_ are shared between
 * threads under flags_mutex_, while the two modifier flags are relaxed atomics.
 */
#include "keyboard/listener.hpp"

#include <chrono>
#include <sstream>
#include <string>

#include "base/log.hpp"
#include "keyboard/emit_suppression.hpp"
#include "keyboard/key_map.hpp"
#include "records/kit.hpp"

namespace mq::keyboard {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::keyboard::listener";

using platform::InputEvent;
using platform::Key;

// Shift is not counted here: a key pressed with Shift still types text, while on_key_press ignores
// one pressed with these.
bool is_modifier(Key key) {
  return key == Key::Alt || key == Key::AltGr || key == Key::ControlLeft || key == Key::ControlRight ||
         key == Key::MetaLeft || key == Key::MetaRight;
}

bool is_shift(Key key) { return key == Key::ShiftLeft || key == Key::ShiftRight; }

// The keys whose release ends the typed word: the buffer empties.
bool ends_word(Key key) {
  return key == Key::Return || key == Key::KpReturn || key == Key::Space || key == Key::Tab;
}

std::string json_text(std::string_view text) { return records::write_json(std::string(text)); }

}  // namespace

Listener::~Listener() {
  // The thread uses this object, so it must not outlive it. The join waits until the hook returns,
  // which stop does not bring about; a Listener that was never started has nothing to join.
  if (thread_.joinable()) thread_.join();
}

void Listener::start() {
  MQ_INFO(kTarget, "[Listener] Starting keyboard listener from handle...");
  // This return comes before initialized_ is set, so start can be called again once the window
  // exists.
  if (!services_.windows.has_window(kMainWindow)) {
    MQ_ERROR(kTarget, "[Listener] Could not get main window");
    return;
  }
  MQ_INFO(kTarget, "[Listener] Starting keyboard listener...");
  {
    std::lock_guard lock(flags_mutex_);
    // stop leaves the hook thread in place, so a start after it needs only to set running_ again.
    if (initialized_) {
      MQ_WARN(kTarget,
              "[Listener] The input hook can be entered only once per process; skipping the start and marking the "
              "listener running");
      running_ = true;
      return;
    }
    if (running_) {
      MQ_WARN(kTarget, "[Listener] Already running, skipping");
      return;
    }
    // Both flags are set under the lock and before the thread exists. A concurrent start then
    // cannot spawn a second thread, and if the hook fails at once, the false that listen writes at
    // its end is not overwritten.
    initialized_ = true;
    running_ = true;
  }
  MQ_INFO(kTarget, "[Listener] Spawning the listener thread");
  thread_ = std::thread([this] { listen(); });
  MQ_INFO(kTarget, "[Listener] start completed");
}

void Listener::stop() {
  MQ_INFO(kTarget, "[Listener] Stop requested; the input hook cannot be stopped and keeps running");
  std::lock_guard lock(flags_mutex_);
  // Only is_running reports this flag; the event handlers do not read it, so keys are still
  // handled after a stop.
  running_ = false;
}

bool Listener::is_running() const {
  std::lock_guard lock(flags_mutex_);
  return running_;
}

void Listener::listen() {
  std::ostringstream id;
  id << std::this_thread::get_id();
  MQ_INFO(kTarget, "[Listener] Thread started (thread_id: {})", id.str());
  MQ_INFO(kTarget, "[Listener] Entering the input hook");
  MQ_INFO(kTarget, "[Listener] The hook call blocks and should run until the process exits");
  MQ_INFO(kTarget, "[Listener] If this thread exits unexpectedly, the keyboard listener is permanently broken");

  const auto started = std::chrono::steady_clock::now();
  const auto result = services_.hook.listen([this](const InputEvent& event) { handle_input_event(event); });
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

  MQ_ERROR(kTarget, "[Listener] The input hook returned after {} ms", elapsed.count());
  if (result) {
    MQ_ERROR(kTarget, "[Listener] The hook returned without an error, which should never happen");
    MQ_ERROR(kTarget, "[Listener] This usually means the event loop was stopped or never started");
  } else {
    MQ_ERROR(kTarget, "[Listener] The hook failed: {}", result.error().to_string());
  }
  // A hook that ends this soon probably never got going, so the usual setup problems are listed:
  // 999 ms logs them, 1000 ms does not.
  if (elapsed < std::chrono::seconds(1)) {
    MQ_ERROR(kTarget, "[Listener] CRITICAL: the hook exited in less than 1 second");
    MQ_ERROR(kTarget, "[Listener] Possible causes:");
    MQ_ERROR(kTarget, "[Listener]   1. Accessibility permissions not properly granted");
    MQ_ERROR(kTarget, "[Listener]   2. Another instance already has exclusive access");
    MQ_ERROR(kTarget, "[Listener]   3. macOS security restrictions blocking event monitoring");
    MQ_ERROR(kTarget, "[Listener]   4. The X server lacks the RECORD extension, or the display went away");
  }
  MQ_ERROR(kTarget, "[Listener] Keyboard listener has stopped and CANNOT be restarted!");
  MQ_ERROR(kTarget, "[Listener] Please RESTART THE APPLICATION to restore keyboard functionality");
  MQ_WARN(kTarget, "[Listener] Thread exiting");
  std::lock_guard lock(flags_mutex_);
  running_ = false;
}

void Listener::handle_input_event(const InputEvent& event) {
  switch (event.kind) {
    case InputEvent::Kind::KeyDown:
      on_key_press(event.key);
      break;
    case InputEvent::Kind::KeyUp:
      on_key_release(event.key);
      break;
    // A click may move the caret, and the typed text would then no longer be what stands before
    // it.
    case InputEvent::Kind::ButtonUp:
      MQ_TRACE(kTarget, "[Listener] Mouse release, clearing buffer");
      clear_buffer();
      emit_toolbar_code("");
      break;
    case InputEvent::Kind::ButtonDown:
    case InputEvent::Kind::MouseMove:
    case InputEvent::Kind::Wheel:
      break;
  }
}

bool Listener::is_own(platform::KeyAction action, Key key) {
  // Without a TypeAhead no echo can be recognised, and keys sent by Input count as the user's too.
  return services_.type_ahead && services_.type_ahead->take_echo(action, key);
}

void Listener::on_key_press(Key key) {
  MQ_TRACE(kTarget, "[Listener] KeyPress: {}", platform::key_name(key));
  const bool own = is_own(platform::KeyAction::Press, key);
  // The flags follow the user's modifiers: a key of the user's that lands
  // inside our paste chord is still the character the user typed.
  if (!own && is_modifier(key)) modifier_pressed_.store(true, std::memory_order_relaxed);
  if (!own && is_shift(key)) shift_pressed_.store(true, std::memory_order_relaxed);

  const auto name = key_display_name(key);
  if (name) {
    services_.events.emit_to(kMainWindow, "KeyPress", json_text(*name));
  }
  // Our own keys get as far as the KeyPress message above, but not into the TypeAhead's record of
  // the user's keys or the typed text.
  if (own) return;
  // Reported ahead of the modifier check, since on_key_release reports the user's releases whether
  // or not a modifier is held.
  if (services_.type_ahead) services_.type_ahead->user_pressed(key);
  if (modifier_pressed_.load(std::memory_order_relaxed)) {
    MQ_TRACE(kTarget, "[Listener] Ignoring key {} while modifier pressed", platform::key_name(key));
    // With Ctrl held, C is a command and not text, so the TypeAhead hears of another key and the
    // typed text stays as it was. The press of Ctrl itself also returns here, without that report.
    if (services_.type_ahead && !is_modifier(key) && !is_shift(key)) services_.type_ahead->user_other_key();
    return;
  }
  if (services_.type_ahead && !is_shift(key)) {
    const bool shift = shift_pressed_.load(std::memory_order_relaxed);
    // Space is named because typed_character has no entry for it. Tab, Return and Backspace have a
    // label but no character and so count as other keys.
    if (key == Key::Space || typed_character(key, shift)) {
      services_.type_ahead->user_text_key({key, shift});
    } else if (name) {
      services_.type_ahead->user_other_key();
    }
  }

  DetectorKey detector_key;
  switch (key) {
    case Key::Backspace: detector_key.kind = DetectorKey::Kind::Backspace; break;
    case Key::Escape: detector_key.kind = DetectorKey::Kind::Escape; break;
    case Key::Return:
    case Key::KpReturn: detector_key.kind = DetectorKey::Kind::Enter; break;
    case Key::Space: detector_key.kind = DetectorKey::Kind::Space; break;
    case Key::Tab: detector_key.kind = DetectorKey::Kind::Tab; break;
    default:
      // With Shift held, Num2 gives '@'. F5 has only a label and is passed on as other, as is
      // Shift itself; a key with neither leaves the text and the toolbar alone.
      if (const auto c = typed_character(key, shift_pressed_.load(std::memory_order_relaxed))) {
        detector_key = DetectorKey::char_key(*c);
      } else if (name) {
        detector_key = DetectorKey::other(*name);
      } else {
        return;
      }
  }
  const std::string text = services_.typed.apply(detector_key);
  MQ_TRACE(kTarget, "[Listener] Buffer: \"{}\"", text);
  emit_toolbar_code(text);
}

void Listener::on_key_release(Key key) {
  MQ_TRACE(kTarget, "[Listener] KeyRelease: {}", platform::key_name(key));
  // The Shift release that closes our paste chord must not clear the flag while the user still
  // holds Shift.
  if (is_own(platform::KeyAction::Release, key)) return;
  if (is_modifier(key)) modifier_pressed_.store(false, std::memory_order_relaxed);
  if (is_shift(key)) shift_pressed_.store(false, std::memory_order_relaxed);
  if (services_.type_ahead) services_.type_ahead->user_released(key);

  const auto name = key_display_name(key);
  if (!name) return;
  // Comes before the clearing below, so the typed word is still in the buffer while the check runs
  // on Space or Return.
  services_.trigger.check_trigger(*name);
  if (ends_word(key)) {
    clear_buffer();
    emit_toolbar_code("");
  }
}

void Listener::emit_toolbar_code(std::string_view text) {
  // Suppression holds back only this message; the typed text and the KeyPress messages carry on.
  if (emit_suppressed()) return;
  services_.events.emit_to(kMainWindow, "toolbar-code", json_text(text));
}

}  // namespace mq::keyboard
