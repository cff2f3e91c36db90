/*
 * Turns requests to erase, paste, type or press a named key into single press and release events
 * for the platform simulator. Key events pass through simulate, which announces them to the
 * TypeAhead before sending; only the opening Shift release of paste goes out unannounced. Names
 * and characters are resolved through constant tables, and a refused event travels back as a
 * KeyboardError, which the void methods log instead of returning. No state is carried from one
 * call to the next, so a sequence is held together only by the order of its events.
 */
#include "keyboard/input.hpp"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "base/log.hpp"
#include "vellum/error.hpp"

namespace mq::keyboard {
namespace {

using platform::Key;
using platform::KeyAction;
using platform::SyntheticEvent;

constexpr std::string_view kTarget = "mirabelquill_lib::keyboard::input";

// Between a modifier of send_key and the next event. Its keys are the
// clavier keys and cursor moves of an insertion, sent after the user's typing
// has been dealt with; the pause is kept for applications that read the
// modifier state apart from the key events (it costs nothing on the path
// that races the user's typing).
constexpr std::chrono::milliseconds kModifierPause{10};

// A key and the names send_key knows it by (unused slots empty).
struct KeyNames {
  Key key;
  // Six slots fit the longest row, Meta with its six spellings; a row with more names does not
  // compile, and a shorter one is padded with empty views.
  std::array<std::string_view, 6> names;
};

// Modifier names; send_key accepts them as key names too.
constexpr KeyNames kModifierNames[] = {
    {Key::Alt, {"Alt", "alt", "Option", "option"}},
    {Key::ControlLeft, {"Ctrl", "ctrl", "Control", "control"}},
    {Key::MetaLeft, {"Meta", "meta", "Cmd", "cmd", "Command", "command"}},
    {Key::ShiftLeft, {"Shift", "shift"}},
};

// Names are compared byte for byte, so each accepted spelling needs its own entry: "ArrowUp"
// matches, "arrowup" does not. The first matching row wins.
constexpr KeyNames kKeyNames[] = {
    {Key::UpArrow, {"Up", "up", "ArrowUp"}},
    {Key::DownArrow, {"Down", "down", "ArrowDown"}},
    {Key::LeftArrow, {"Left", "left", "ArrowLeft"}},
    {Key::RightArrow, {"Right", "right", "ArrowRight"}},
    {Key::Return, {"Enter", "enter", "Return", "return"}},
    {Key::Escape, {"Esc", "esc", "Escape", "escape"}},
    {Key::Delete, {"Del", "del", "Delete", "delete"}},
    {Key::Backspace, {"Backspace", "backspace"}},
    {Key::Tab, {"Tab", "tab"}},
    {Key::Space, {"Space", "space"}},
    {Key::Home, {"Home", "home"}},
    {Key::End, {"End", "end"}},
    {Key::PageUp, {"PgUp", "pgup", "PageUp", "pageup"}},
    {Key::PageDown, {"PgDown", "pgdown", "PageDown", "pagedown"}},
    {Key::F1, {"F1", "f1"}},
    {Key::F2, {"F2", "f2"}},
    {Key::F3, {"F3", "f3"}},
    {Key::F4, {"F4", "f4"}},
    {Key::F5, {"F5", "f5"}},
    {Key::F6, {"F6", "f6"}},
    {Key::F7, {"F7", "f7"}},
    {Key::F8, {"F8", "f8"}},
    {Key::F9, {"F9", "f9"}},
    {Key::F10, {"F10", "f10"}},
    {Key::F11, {"F11", "f11"}},
    {Key::F12, {"F12", "f12"}},
};

// Indexed by c - '0', so the order must stay 0 to 9.
constexpr Key kDigitKeys[] = {Key::Num0, Key::Num1, Key::Num2, Key::Num3, Key::Num4,
                              Key::Num5, Key::Num6, Key::Num7, Key::Num8, Key::Num9};
// Indexed by the distance from 'a' or 'A', so the order must stay alphabetical: 'c' - 'a' is 2,
// which is KeyC.
constexpr Key kLetterKeys[] = {Key::KeyA, Key::KeyB, Key::KeyC, Key::KeyD, Key::KeyE, Key::KeyF, Key::KeyG,
                               Key::KeyH, Key::KeyI, Key::KeyJ, Key::KeyK, Key::KeyL, Key::KeyM, Key::KeyN,
                               Key::KeyO, Key::KeyP, Key::KeyQ, Key::KeyR, Key::KeyS, Key::KeyT, Key::KeyU,
                               Key::KeyV, Key::KeyW, Key::KeyX, Key::KeyY, Key::KeyZ};

std::optional<Key> find(std::span<const KeyNames> table, std::string_view name) {
  // The padding slots are empty views, so without this check an empty name would match the first
  // row that has a free slot; among the modifiers that is Alt.
  if (name.empty()) return std::nullopt;
  for (const auto& row : table) {
    if (std::find(row.names.begin(), row.names.end(), name) != row.names.end()) return row.key;
  }
  return std::nullopt;
}

std::optional<Key> modifier_for_name(std::string_view name) { return find(kModifierNames, name); }

// Tries the named keys, then the modifiers, then single characters. No table name is one character
// long, so the steps cannot compete: "F5" is found in the first table, "Ctrl" in the second, and
// "G" gives index 6, KeyG.
std::optional<Key> key_for_name(std::string_view name) {
  if (auto key = find(kKeyNames, name)) return key;
  if (auto key = modifier_for_name(name)) return key;
  // This is a length in bytes, so a non-ASCII character, which takes at least two in UTF-8, ends
  // as unknown.
  if (name.size() == 1) {
    const char c = name[0];
    if (c >= '0' && c <= '9') return kDigitKeys[c - '0'];
    if (c >= 'a' && c <= 'z') return kLetterKeys[c - 'a'];
    if (c >= 'A' && c <= 'Z') return kLetterKeys[c - 'A'];
  }
  return std::nullopt;
}

// The key that types `c` on a US keyboard without Shift.
std::optional<Key> unshifted_key_for(char32_t c) {
  // Capital letters have no entry here; type_text lowers them first and adds Shift itself. The
  // negative value that marks ill-formed UTF-8 becomes a huge char32_t and reaches the default
  // case.
  if (c >= 'a' && c <= 'z') return kLetterKeys[c - 'a'];
  if (c >= '0' && c <= '9') return kDigitKeys[c - '0'];
  switch (c) {
    case ' ': return Key::Space;
    case '\t': return Key::Tab;
    case '\n': return Key::Return;
    case '`': return Key::BackQuote;
    case '-': return Key::Minus;
    case '=': return Key::Equal;
    case '[': return Key::LeftBracket;
    case ']': return Key::RightBracket;
    case '\\': return Key::BackSlash;
    case ';': return Key::SemiColon;
    case '\'': return Key::Quote;
    case ',': return Key::Comma;
    case '.': return Key::Dot;
    case '/': return Key::Slash;
    default: return std::nullopt;
  }
}

// One character in single quotes, control characters escaped, for the
// warning about a character that cannot be typed.
std::string quoted_char(std::string_view utf8) {
  // The character at each end of debug_quote's result is cut off and a single quote put in its
  // place, which relies on that result being at least two bytes long.
  const std::string quoted = vellum::debug_quote(utf8);
  return fmt::format("'{}'", std::string_view(quoted).substr(1, quoted.size() - 2));
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += vellum::debug_quote(items[i]);
  }
  return out + "]";
}

}  // namespace

void Input::pause(std::chrono::milliseconds duration) { clock_.sleep_for(duration); }

InputResult Input::simulate(SyntheticEvent event) {
  // The listener runs on its own thread and may see the event before send returns. Announced any
  // later, the echo could be taken for a key of the user's.
  if (type_ahead_) type_ahead_->expect(event);
  auto sent = send_unannounced(event);
  // A refused event has no echo. An expectation left standing could match a later key of the
  // user's and hide it from the listener.
  if (!sent && type_ahead_) type_ahead_->withdraw(event);
  return sent;
}

InputResult Input::send_unannounced(SyntheticEvent event) {
  // The refusal is logged here, so it leaves a trace even where the caller drops the result, as
  // paste does with its first Shift release.
  if (!simulator_.send(event)) {
    MQ_ERROR(kTarget, "[Input] Failed to simulate: {}", event.debug_string());
    return base::unexpected(records::KeyboardError::input_simulation("Simulate error: " + event.debug_string()));
  }
  return {};
}

InputResult Input::key_click(Key key) {
  MQ_DEBUG(kTarget, "[Input] key_click: {}", platform::key_name(key));
  MQ_TRY_VOID(simulate({KeyAction::Press, key}));
  return simulate({KeyAction::Release, key});
}

InputResult Input::delete_chars(std::uint64_t count) {
  MQ_DEBUG(kTarget, "[Input] delete_chars: {}", count);
  for (std::uint64_t i = 0; i < count; ++i) {
    auto clicked = key_click(Key::Backspace);
    if (!clicked) {
      // The index starts at 0, so it is also the number of characters already erased: a failure at
      // 3 follows three complete clicks.
      MQ_ERROR(kTarget, "[Input] Failed to delete char {}: {}", i, clicked.error().debug_string());
      return clicked;
    }
  }
  return {};
}

InputResult Input::paste() {
  MQ_DEBUG(kTarget, "[Input/Windows] Using Shift+Insert (terminal-friendly paste)");
  MQ_INFO(kTarget, "[Input] key_combo: {} + {}", platform::key_name(Key::ShiftLeft), platform::key_name(Key::Insert));
  // In case the user still holds Shift from typing; refusal does not matter.
  // Not announced: the server reports it only when Shift was down, and then
  // a release of the user's Shift counts for nothing.
  (void)send_unannounced({KeyAction::Release, Key::ShiftLeft});
  // The chord is nested: Insert goes down and up while Shift is held, so the application sees
  // Shift+Insert and not a plain Insert.
  MQ_TRY_VOID(simulate({KeyAction::Press, Key::ShiftLeft}));
  MQ_TRY_VOID(simulate({KeyAction::Press, Key::Insert}));
  MQ_TRY_VOID(simulate({KeyAction::Release, Key::Insert}));
  return simulate({KeyAction::Release, Key::ShiftLeft});
}

void Input::paste_only() {
  MQ_INFO(kTarget, "[Input] paste_only");
  if (auto pasted = paste(); !pasted) MQ_ERROR(kTarget, "[Input] Failed to paste: {}", pasted.error().debug_string());
  MQ_DEBUG(kTarget, "[Input] paste_only completed");
}

void Input::delete_and_paste(std::uint64_t count) {
  MQ_INFO(kTarget, "[Input] delete_and_paste: {} chars", count);
  if (count > 0) {
    if (auto deleted = delete_chars(count); !deleted) {
      MQ_ERROR(kTarget, "[Input] Failed to delete chars: {}", deleted.error().debug_string());
      // Pasting after a partial erase would put the text behind what is left of the abbreviation.
      return;
    }
  }
  MQ_DEBUG(kTarget, "[Input] About to paste...");
  if (auto pasted = paste(); !pasted) MQ_ERROR(kTarget, "[Input] Failed to paste: {}", pasted.error().debug_string());
  MQ_DEBUG(kTarget, "[Input] Paste completed");
}

InputResult Input::send_key(std::string_view key_name, const std::vector<std::string>& modifier_names) {
  MQ_INFO(kTarget, "[Input] send_key: {} with modifiers {}", key_name, quoted_list(modifier_names));
  // The key is resolved before a modifier goes down, so an unknown name returns with nothing to
  // release.
  const auto key = key_for_name(key_name);
  if (!key) {
    return base::unexpected(records::KeyboardError::input_simulation(fmt::format("Unknown key: {}", key_name)));
  }
  std::vector<Key> modifiers;
  for (const auto& name : modifier_names) {
    // An unknown name is skipped without an error: "Ctrl" and "Foo" press only Ctrl. A name given
    // twice is pressed and released twice.
    if (const auto modifier = modifier_for_name(name)) modifiers.push_back(*modifier);
  }

  for (const Key modifier : modifiers) {
    MQ_DEBUG(kTarget, "[Input] key_press: {}", platform::key_name(modifier));
    auto pressed = simulate({KeyAction::Press, modifier});
    pause(kModifierPause);
    if (!pressed) return pressed;
  }
  // The result is kept until the modifiers are up again; returning a failure at once would leave
  // them held for the user's next keys. A refused release is logged but does not replace this
  // result.
  auto clicked = key_click(*key);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
    MQ_DEBUG(kTarget, "[Input] key_release: {}", platform::key_name(*it));
    (void)simulate({KeyAction::Release, *it});
    pause(kModifierPause);
  }
  return clicked;
}

InputResult Input::type_text(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size();) {
    // Counts code points, not bytes, so "é" adds one although it takes two bytes. The macro moves
    // on by at least one byte even in ill-formed text, so the loop ends.
    U8_FWD_1(text.data(), i, text.size());
    ++characters;
  }
  MQ_INFO(kTarget, "[Input] type_text: {} chars", characters);
  MQ_TRACE(kTarget, "[Input] type_text: {}", vellum::debug_quote(text));

  for (std::size_t i = 0; i < text.size();) {
    // U8_NEXT moves i past the character, so its first byte is remembered to cut it out for the
    // warning. On ill-formed bytes it makes c negative and still advances.
    const std::size_t start = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, text.size(), c);
    const bool capital = c >= 'A' && c <= 'Z';
    // The table holds lower-case letters only, so 'G' is looked up as 'g' (71 - 65 + 97 = 103) and
    // typed with Shift.
    const auto key = unshifted_key_for(capital ? c - 'A' + 'a' : c);
    // A character without a key is not a failure: "a€b" types a and b, logs one warning and
    // returns success.
    if (!key) {
      const std::string_view shown = c < 0 ? "\uFFFD" : text.substr(start, i - start);
      MQ_WARN(kTarget, "[Input] Cannot type char: {}", quoted_char(shown));
      continue;
    }
    MQ_TRY_VOID(type_key({*key, capital}));
  }
  return {};
}

// Shift is pressed and released around each shifted key separately, so "AB" takes eight events,
// four for each letter.
InputResult Input::type_key(TypedKey key) {
  if (!key.shift) return key_click(key.key);
  MQ_TRY_VOID(simulate({KeyAction::Press, Key::ShiftLeft}));
  MQ_TRY_VOID(key_click(key.key));
  return simulate({KeyAction::Release, Key::ShiftLeft});
}

// Works on keys and not on characters, so it can send what type_text has to skip: Num1 with Shift
// goes out just as it was pressed.
InputResult Input::type_keys(const std::vector<TypedKey>& keys) {
  MQ_INFO(kTarget, "[Input] type_keys: {} keys", keys.size());
  for (const TypedKey& key : keys) MQ_TRY_VOID(type_key(key));
  return {};
}

}  // namespace mq::keyboard
