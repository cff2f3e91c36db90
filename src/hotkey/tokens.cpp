/*
 * Turns hotkey tokens into key names by way of two tables. normalize_hotkey cuts a text at its
 * plus signs and sends each piece through normalize_hotkey_token, which searches kFacilityNames;
 * hotkey_token_to_accelerator stands apart and searches kAccelerators. A token missing from its
 * table is passed on rather than rejected, so callers get no error from here.
 */
#include "hotkey/tokens.hpp"

#include <utility>

#include "text/unicode.hpp"

namespace mq::hotkey {
namespace {

using Mapping = std::pair<std::string_view, std::string_view>;

// Keys must be in lower case, since the token is lower-cased before the lookup: a row for "Ctrl"
// would never match.
constexpr Mapping kFacilityNames[] = {
    {"cmd", "Command"},
    {"command", "Command"},
    {"\u2318", "Command"},
    {"ctrl", "Control"},
    {"control", "Control"},
    {"\u2303", "Control"},
    {"alt", "Alt"},
    {"option", "Alt"},
    {"\u2325", "Alt"},
    {"shift", "Shift"},
    {"\u21e7", "Shift"},
    {"capslock", "CapsLock"},
    {"\u21ea", "CapsLock"},
    {"enter", "Enter"},
    {"return", "Enter"},
    {"space", "Space"},
    {"spacebar", "Space"},
    {"esc", "Escape"},
    {"escape", "Escape"},
    {"tab", "Tab"},
    {"backspace", "Backspace"},
    {"comma", "Comma"},
    {",", "Comma"},
    {"period", "Period"},
    {".", "Period"},
    {"slash", "Slash"},
    {"/", "Slash"},
    {"backslash", "Backslash"},
    {"\\", "Backslash"},
    {"semicolon", "Semicolon"},
    {";", "Semicolon"},
    {"quote", "Quote"},
    {"'", "Quote"},
    {"backquote", "Backquote"},
    {"`", "Backquote"},
    {"minus", "Minus"},
    {"-", "Minus"},
    {"equal", "Equal"},
    {"=", "Equal"},
    {"bracketleft", "BracketLeft"},
    {"[", "BracketLeft"},
    {"bracketright", "BracketRight"},
    {"]", "BracketRight"},
};

// Holds no row for "Control" or "Shift", which therefore come back unchanged.
constexpr Mapping kAccelerators[] = {
    {"Cmd", "CmdOrCtrl"},
    {"Command", "CmdOrCtrl"},
    {"\u2318", "CmdOrCtrl"},
    {"\u21e7", "Shift"},
    {"\u2325", "Alt"},
    {"\u2303", "Ctrl"},
    {"'", "Quote"},
    {",", "Comma"},
    {"-", "Minus"},
    {".", "Period"},
    {"/", "Slash"},
    {";", "Semicolon"},
    {"=", "Equal"},
    {"[", "BracketLeft"},
    {"\\", "Backslash"},
    {"]", "BracketRight"},
    {"`", "Backquote"},
};

// Null means no row matched. The pointer leads into a table of static storage, so it stays valid.
template <std::size_t N>
const std::string_view* find(const Mapping (&table)[N], std::string_view key) {
  for (const auto& [from, to] : table) {
    if (from == key) return &to;
  }
  return nullptr;
}

}  // namespace

std::string normalize_hotkey_token(std::string_view token) {
  const std::string key = text::to_lower(text::trim_white_space(token));
  if (const auto* name = find(kFacilityNames, key)) return std::string(*name);
  return text::to_upper(token);
}

std::string hotkey_token_to_accelerator(std::string_view token) {
  const std::string_view trimmed = text::trim_white_space(token);
  if (const auto* accelerator = find(kAccelerators, trimmed)) return std::string(*accelerator);
  return std::string(trimmed);
}

std::string normalize_hotkey(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  // "alt+" gives "Alt", then start is 4, the text's length, where substr is still legal and yields
  // the empty last piece: the result is "Alt+".
  for (;;) {
    const std::size_t plus = text.find('+', start);
    out += normalize_hotkey_token(text.substr(start, plus == std::string_view::npos ? text.npos : plus - start));
    if (plus == std::string_view::npos) return out;
    out += '+';
    start = plus + 1;
  }
}

}  // namespace mq::hotkey
