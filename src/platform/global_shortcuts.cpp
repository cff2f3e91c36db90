/*
 * Turns a text such as "Ctrl+Alt+H" into modifier flags and one X keysym. parse_shortcut cuts the
 * text at each plus sign and tries a name first as a modifier, then through key_of as a key. Names
 * match in any letter case and their order is free, so the key may come before its modifiers. The
 * first bad name ends the parse with an error text that quotes the input.
 */
#include "platform/global_shortcuts.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <utility>

namespace mq::platform {
namespace {

// Folds only A to Z, whatever the locale; other bytes must match exactly.
bool same_ascii_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Key names and their keysyms (X11/keysymdef.h values).
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 33> kKeyNames = {{
    {"Enter", 0xff0d},       {"Space", 0x0020},     {"Escape", 0xff1b},      {"Tab", 0xff09},
    {"Backspace", 0xff08},   {"Comma", 0x002c},     {"Period", 0x002e},      {"Slash", 0x002f},
    {"Backslash", 0x005c},   {"Semicolon", 0x003b}, {"Quote", 0x0027},       {"Backquote", 0x0060},
    {"Minus", 0x002d},       {"Equal", 0x003d},     {"BracketLeft", 0x005b}, {"BracketRight", 0x005d},
    {"CapsLock", 0xffe5},    {"Delete", 0xffff},    {"Insert", 0xff63},      {"Home", 0xff50},
    {"End", 0xff57},         {"PageUp", 0xff55},    {"PageDown", 0xff56},    {"ArrowUp", 0xff52},
    {"ArrowDown", 0xff54},   {"ArrowLeft", 0xff51}, {"ArrowRight", 0xff53},  {"Up", 0xff52},
    {"Down", 0xff54},        {"Left", 0xff51},      {"Right", 0xff53},       {"PrintScreen", 0xff61},
    {"Pause", 0xff13},
}};

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 7> kModifierNames = {{
    {"Shift", kModShift},
    {"Control", kModControl},
    {"Ctrl", kModControl},
    {"Alt", kModAlt},
    {"Command", kModSuper},
    {"Super", kModSuper},
    {"Meta", kModSuper},
}};

// Expects a non-empty name, since it reads name[0]; parse_shortcut refuses empty names first.
std::optional<std::uint32_t> key_of(std::string_view name) {
  if (name.size() == 1) {
    const char c = name[0];
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c);
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A' + 'a');  // the key's unshifted keysym
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c);
  }
  // A lone "F" was already taken as a letter above. "F12" gives n = 12 and 0xffbe + 11 = 0xffc9,
  // while "F0", "F05" and "F25" are refused.
  if ((name[0] == 'F' || name[0] == 'f') && name.size() <= 3) {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24 && name[1] != '0') return 0xffbe + static_cast<std::uint32_t>(n - 1);
    return std::nullopt;
  }
  for (const auto& [key_name, keysym] : kKeyNames) {
    if (same_ascii_name(name, key_name)) return keysym;
  }
  return std::nullopt;
}

}  // namespace

base::Result<Shortcut, std::string> parse_shortcut(std::string_view text) {
  Shortcut shortcut;
  bool has_key = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    const std::string_view name = text.substr(start, plus == std::string_view::npos ? text.npos : plus - start);
    // Catches an empty text, a doubled plus and a trailing one: in "Ctrl+" the next start is 5,
    // the text's length, and substr gives an empty view.
    if (name.empty()) return base::unexpected(fmt::format("\"{}\" has an empty key name", text));
    bool is_modifier = false;
    for (const auto& [modifier_name, flag] : kModifierNames) {
      if (same_ascii_name(name, modifier_name)) {
        // Or-ing lets a modifier be repeated, so "Ctrl+Control+A" equals "Ctrl+A".
        shortcut.modifiers |= flag;
        is_modifier = true;
        break;
      }
    }
    if (!is_modifier) {
      const auto key = key_of(name);
      if (!key) return base::unexpected(fmt::format("\"{}\" names an unknown key \"{}\"", text, name));
      if (has_key) return base::unexpected(fmt::format("\"{}\" names more than one key", text));
      shortcut.key = *key;
      has_key = true;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Reached with modifiers alone, such as "Ctrl+Shift".
  if (!has_key) return base::unexpected(fmt::format("\"{}\" names no key", text));
  return shortcut;
}

}  // namespace mq::platform
