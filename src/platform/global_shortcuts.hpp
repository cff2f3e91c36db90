// System-wide keyboard shortcuts: a combination of modifiers and one key
// that reaches the program whichever window has the keyboard.
//
// A shortcut text is names joined by "+": modifier names ("Control", "Alt",
// "Shift", "Command" for the Super key, "CapsLock" is not a modifier here)
// and exactly one key name: a letter or digit, "F1" to "F24", "Enter",
// "Space", "Escape", "Tab", "Backspace", "Comma", "Period", "Slash",
// "Backslash", "Semicolon", "Quote", "Backquote", "Minus", "Equal",
// "BracketLeft", "BracketRight", or a key name of the desktop's own.
//
// Each combination belongs to at most one registration: registering one the
// program already holds fails, as does one another program holds. A held key
// is one press and one release, whatever the key repeat does.
//
// Thread-safety: every member may be called from any thread; handlers are
// called one at a time, on the thread the implementation states.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mq::platform {

enum class KeyState { Pressed, Released };

enum ShortcutModifier : std::uint32_t {
  kModShift = 1u << 0,
  kModControl = 1u << 1,
  kModAlt = 1u << 2,
  kModSuper = 1u << 3,
};

// A parsed shortcut: modifier flags and the key's X keysym value (the
// keysym numbering is the desktop-neutral key naming we use).
struct Shortcut {
  std::uint32_t modifiers = 0;
  std::uint32_t key = 0;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// "Control+Alt+H" and the like: the parse error text when `text` is not one.
base::Result<Shortcut, std::string> parse_shortcut(std::string_view text);

using ShortcutHandler = std::function<void(KeyState)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;

  // Grabs the combination for `handler`; waits for the desktop's answer.
  virtual base::Result<void, std::string> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) = 0;
  // Releases it; its handler is dropped. Releasing a combination not held
  // fails.
  virtual base::Result<void, std::string> unregister_shortcut(const Shortcut& shortcut) = 0;
};

}  // namespace mq::platform
