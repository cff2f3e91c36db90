// Pasting into the application that had the focus before the clipboard
// history or search window took it: the clipboard history's paste.
//
// Copies the clipboard's text onto the PRIMARY selection alone, gives the
// focus back without waiting for the switch, waits 100 ms, then sends the
// paste chord (Shift+Insert) to whatever has the focus. X terminals answer
// Shift+Insert with PRIMARY, other applications with the clipboard, so both
// paste what the history put on the clipboard; the clipboard itself keeps
// every format it was given. Without text on the clipboard (an image, files)
// PRIMARY is left alone. Failures (the copy, the chord) are logged
// ("[Clipboard] Failed to paste: "), never returned.
//
// Thread-safety: may be called from any thread, which it blocks for 100 ms
// and the chord.
#pragma once

#include "base/clock.hpp"
#include "keyboard/input.hpp"
#include "platform/clipboard.hpp"
#include "window/last_window.hpp"

namespace mq::clipboard {

void paste_to_previous_app(window::LastWindow& last_window, keyboard::Input& input, platform::Clipboard& clipboard,
                           base::Clock& clock);

}  // namespace mq::clipboard
