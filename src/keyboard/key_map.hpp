// What the keyboard listener makes of a key: the short label the main window
// shows for it, and the character it types on a US keyboard.
//
// Characters come from the key's position alone, through a fixed US table,
// whatever layout the desktop has active: the abbreviations the user types
// are matched as ASCII. Only Shift changes a character; Caps Lock plays no
// part. The keypad's operators and digits type the same with or without
// Shift. The international keys, Insert and the keypad's decimal point,
// equals and comma type nothing here.
//
// Display names are short labels ("a", "⇧", "⏎", "F5", "ins"); keys without
// one (F13-F24, media, language and international keys, unknown codes) are
// invisible to the listener: no event, no buffer change, no trigger check.
//
// Thread-safety: constants and pure functions.
#pragma once

#include <optional>
#include <string_view>

#include "platform/keys.hpp"

namespace mq::keyboard {

std::optional<std::string_view> key_display_name(platform::Key key);

// The character the key types, with Shift held or not; none for keys outside
// the table.
std::optional<char> typed_character(platform::Key key, bool shift);

}  // namespace mq::keyboard
