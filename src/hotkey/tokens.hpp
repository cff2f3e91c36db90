// The two readings of a hotkey text's "+"-separated tokens.
//
// - normalize_hotkey_token: a user's token to the global-shortcut facility's
//   key name. The token is trimmed of Unicode white space and lower-cased for
//   the lookup ("ctrl", " SHIFT ", "⌘"); a token not in the table comes back
//   as it stood, untrimmed, upper-cased ("h" -> "H", "f5" -> "F5").
// - hotkey_token_to_accelerator: a stored token to the tray menu's
//   accelerator form. Only trimmed; the lookup is case-sensitive, so "Cmd"
//   becomes "CmdOrCtrl" and "cmd" stays "cmd".
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace mq::hotkey {

std::string normalize_hotkey_token(std::string_view token);
std::string hotkey_token_to_accelerator(std::string_view token);

// The text split at every "+" (empty pieces kept, a trailing one too), each
// piece normalised, joined with "+": "ctrl+shift+k" -> "Control+Shift+K",
// "Ctrl++" -> "Control++".
std::string normalize_hotkey(std::string_view text);

}  // namespace mq::hotkey
