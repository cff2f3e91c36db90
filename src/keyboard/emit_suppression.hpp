// The emit-suppressed flag: while it is set, the keyboard listener sends no
// "toolbar-code" events to the main window.
//
// An expansion's own Backspaces and paste chord pass through the input hook
// like typed keys; without the flag the listener would report the typed-text
// buffer to the main window at each of them. The executor sets the flag
// before it erases or pastes, and every path that set it clears it once,
// 238 ms after the action ends (`reenable_emit_later`): after the clipboard
// restore at 219 ms. Overlapping actions are not counted: the first
// re-enable clears the flag even while a second action is still typing.
//
// The flag affects nothing but "toolbar-code": not the buffer, not the
// trigger check, not "KeyPress".
//
// Thread-safety: the flag is one process-wide atomic; every function may be
// called from any thread.
#pragma once

#include <chrono>

#include "base/clock.hpp"

namespace mq::keyboard {

inline constexpr std::chrono::milliseconds kEmitReenableDelay{238};

void set_emit_suppressed(bool suppressed);
bool emit_suppressed();

// Clears the flag kEmitReenableDelay from now, on a thread of `clock`, and
// returns at once.
void reenable_emit_later(base::Clock& clock = base::system_clock());

}  // namespace mq::keyboard
