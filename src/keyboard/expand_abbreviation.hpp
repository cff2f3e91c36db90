// The direct insertion that the front end's expand_text and the re-expand
// hotkey use: erase some characters, then paste or type a text, on the
// calling thread and without the executor.
//
// Erasing is `erase` Backspaces; a failure there is returned and nothing is
// inserted. With the clipboard, the text goes on it (a write failure is
// logged by ClipboardAccess, and the chord is still sent) and Shift+Insert
// pastes it; the clipboard is not restored afterwards. The text is an
// insertion, not a copy: it is marked so that no clipboard history keeps it. Without it, the text
// is typed through the US table, characters outside it skipped with a
// warning. The first failure is returned.
//
// Thread-safety: blocks the calling thread while the keys are sent (one
// round trip to the display server each).
#pragma once

#include <cstdint>
#include <string_view>

#include "keyboard/clipboard.hpp"
#include "keyboard/input.hpp"

namespace mq::keyboard {

InputResult expand_abbreviation(Input& input, ClipboardAccess& clipboard, std::uint64_t erase,
                                std::string_view replacement, bool use_clipboard);

}  // namespace mq::keyboard
