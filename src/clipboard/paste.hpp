// Pasting into the application that had the focus before the clipboard
// history or search window took it: the clipboard history's paste.
//
// Gives the focus back without waiting for the switch, waits 100 ms, then
// sends the paste chord (Shift+Insert) to whatever has the focus. Whatever
// the clipboard holds is pasted; nothing is written to it. A failed chord is
// logged ("[Clipboard] Failed to paste: "), never returned.
//
// Thread-safety: may be called from any thread, which it blocks for 100 ms
// and the chord.
#pragma once

#include "base/clock.hpp"
#include "keyboard/input.hpp"
#include "window/last_window.hpp"

namespace mq::clipboard {

void paste_to_previous_app(window::LastWindow& last_window, keyboard::Input& input, base::Clock& clock);

}  // namespace mq::clipboard
