#include "platform/x11/keycodes.hpp"

#include <linux/input-event-codes.h>

#include <array>
#include <cstdint>
#include <utility>

namespace mq::platform::x11 {
namespace {

constexpr unsigned kEvdevOffset = 8;
constexpr unsigned kMaxKeycode = 255;

// Linux input code -> key: every key but Unknown, once.
constexpr std::pair<unsigned, Key> kLinuxCodes[] = {
    {KEY_ESC, Key::Escape},
    {KEY_1, Key::Num1},
    {KEY_2, Key::Num2},
    {KEY_3, Key::Num3},
    {KEY_4, Key::Num4},
    {KEY_5, Key::Num5},
    {KEY_6, Key::Num6},
    {KEY_7, Key::Num7},
    {KEY_8, Key::Num8},
    {KEY_9, Key::Num9},
    {KEY_0, Key::Num0},
    {KEY_MINUS, Key::Minus},
    {KEY_EQUAL, Key::Equal},
    {KEY_BACKSPACE, Key::Backspace},
    {KEY_TAB, Key::Tab},
    {KEY_Q, Key::KeyQ},
    {KEY_W, Key::KeyW},
    {KEY_E, Key::KeyE},
    {KEY_R, Key::KeyR},
    {KEY_T, Key::KeyT},
    {KEY_Y, Key::KeyY},
    {KEY_U, Key::KeyU},
    {KEY_I, Key::KeyI},
    {KEY_O, Key::KeyO},
    {KEY_P, Key::KeyP},
    {KEY_LEFTBRACE, Key::LeftBracket},
    {KEY_RIGHTBRACE, Key::RightBracket},
    {KEY_ENTER, Key::Return},
    {KEY_LEFTCTRL, Key::ControlLeft},
    {KEY_A, Key::KeyA},
    {KEY_S, Key::KeyS},
    {KEY_D, Key::KeyD},
    {KEY_F, Key::KeyF},
    {KEY_G, Key::KeyG},
    {KEY_H, Key::KeyH},
    {KEY_J, Key::KeyJ},
    {KEY_K, Key::KeyK},
    {KEY_L, Key::KeyL},
    {KEY_SEMICOLON, Key::SemiColon},
    {KEY_APOSTROPHE, Key::Quote},
    {KEY_GRAVE, Key::BackQuote},
    {KEY_LEFTSHIFT, Key::ShiftLeft},
    {KEY_BACKSLASH, Key::BackSlash},
    {KEY_Z, Key::KeyZ},
    {KEY_X, Key::KeyX},
    {KEY_C, Key::KeyC},
    {KEY_V, Key::KeyV},
    {KEY_B, Key::KeyB},
    {KEY_N, Key::KeyN},
    {KEY_M, Key::KeyM},
    {KEY_COMMA, Key::Comma},
    {KEY_DOT, Key::Dot},
    {KEY_SLASH, Key::Slash},
    {KEY_RIGHTSHIFT, Key::ShiftRight},
    {KEY_KPASTERISK, Key::KpMultiply},
    {KEY_LEFTALT, Key::Alt},
    {KEY_SPACE, Key::Space},
    {KEY_CAPSLOCK, Key::CapsLock},
    {KEY_F1, Key::F1},
    {KEY_F2, Key::F2},
    {KEY_F3, Key::F3},
    {KEY_F4, Key::F4},
    {KEY_F5, Key::F5},
    {KEY_F6, Key::F6},
    {KEY_F7, Key::F7},
    {KEY_F8, Key::F8},
    {KEY_F9, Key::F9},
    {KEY_F10, Key::F10},
    {KEY_NUMLOCK, Key::NumLock},
    {KEY_SCROLLLOCK, Key::ScrollLock},
    {KEY_KP7, Key::Kp7},
    {KEY_KP8, Key::Kp8},
    {KEY_KP9, Key::Kp9},
    {KEY_KPMINUS, Key::KpMinus},
    {KEY_KP4, Key::Kp4},
    {KEY_KP5, Key::Kp5},
    {KEY_KP6, Key::Kp6},
    {KEY_KPPLUS, Key::KpPlus},
    {KEY_KP1, Key::Kp1},
    {KEY_KP2, Key::Kp2},
    {KEY_KP3, Key::Kp3},
    {KEY_KP0, Key::Kp0},
    {KEY_KPDOT, Key::KpDecimal},
    {KEY_ZENKAKUHANKAKU, Key::Lang5},
    {KEY_102ND, Key::IntlBackslash},
    {KEY_F11, Key::F11},
    {KEY_F12, Key::F12},
    {KEY_RO, Key::IntlRo},
    {KEY_KATAKANA, Key::Lang3},
    {KEY_HIRAGANA, Key::Lang4},
    {KEY_KATAKANAHIRAGANA, Key::KanaMode},
    {KEY_KPENTER, Key::KpReturn},
    {KEY_RIGHTCTRL, Key::ControlRight},
    {KEY_KPSLASH, Key::KpDivide},
    {KEY_SYSRQ, Key::PrintScreen},
    {KEY_RIGHTALT, Key::AltGr},
    {KEY_HOME, Key::Home},
    {KEY_UP, Key::UpArrow},
    {KEY_PAGEUP, Key::PageUp},
    {KEY_LEFT, Key::LeftArrow},
    {KEY_RIGHT, Key::RightArrow},
    {KEY_END, Key::End},
    {KEY_DOWN, Key::DownArrow},
    {KEY_PAGEDOWN, Key::PageDown},
    {KEY_INSERT, Key::Insert},
    {KEY_DELETE, Key::Delete},
    {KEY_MUTE, Key::VolumeMute},
    {KEY_VOLUMEDOWN, Key::VolumeDown},
    {KEY_VOLUMEUP, Key::VolumeUp},
    {KEY_KPEQUAL, Key::KpEqual},
    {KEY_PAUSE, Key::Pause},
    {KEY_KPCOMMA, Key::KpComma},
    {KEY_HANGEUL, Key::Lang1},
    {KEY_HANJA, Key::Lang2},
    {KEY_YEN, Key::IntlYen},
    {KEY_LEFTMETA, Key::MetaLeft},
    {KEY_RIGHTMETA, Key::MetaRight},
    {KEY_COMPOSE, Key::Apps},
    {KEY_HELP, Key::Help},
    {KEY_SLEEP, Key::Sleep},
    {KEY_F13, Key::F13},
    {KEY_F14, Key::F14},
    {KEY_F15, Key::F15},
    {KEY_F16, Key::F16},
    {KEY_F17, Key::F17},
    {KEY_F18, Key::F18},
    {KEY_F19, Key::F19},
    {KEY_F20, Key::F20},
    {KEY_F21, Key::F21},
    {KEY_F22, Key::F22},
    {KEY_F23, Key::F23},
    {KEY_F24, Key::F24},
    {KEY_PRINT, Key::Print},
    {KEY_CANCEL, Key::Cancel},
    {KEY_SELECT, Key::Select},
    {KEY_CLEAR, Key::Clear},
    {KEY_FN, Key::Function},
};

constexpr std::size_t kKeyCount = static_cast<std::size_t>(Key::Unknown) + 1;

constexpr auto kKeyByKeycode = [] {
  std::array<Key, kMaxKeycode + 1> keys{};
  keys.fill(Key::Unknown);
  for (const auto& [code, key] : kLinuxCodes) {
    if (code + kEvdevOffset <= kMaxKeycode) keys[code + kEvdevOffset] = key;
  }
  return keys;
}();

constexpr auto kKeycodeByKey = [] {
  std::array<std::uint16_t, kKeyCount> codes{};  // 0: none
  for (const auto& [code, key] : kLinuxCodes) {
    if (code + kEvdevOffset <= kMaxKeycode) codes[static_cast<std::size_t>(key)] = code + kEvdevOffset;
  }
  return codes;
}();

constexpr bool each_named_key_once() {
  std::array<int, kKeyCount> seen{};
  for (const auto& entry : kLinuxCodes) ++seen[static_cast<std::size_t>(entry.second)];
  for (std::size_t k = 0; k < kKeyCount; ++k) {
    if (seen[k] != (k == static_cast<std::size_t>(Key::Unknown) ? 0 : 1)) return false;
  }
  return true;
}
static_assert(each_named_key_once(), "every key but Unknown needs exactly one Linux code");

}  // namespace

Key key_for_keycode(unsigned keycode) { return keycode <= kMaxKeycode ? kKeyByKeycode[keycode] : Key::Unknown; }

std::optional<unsigned> keycode_for_key(Key key) {
  const unsigned code = kKeycodeByKey[static_cast<std::size_t>(key)];
  if (code == 0) return std::nullopt;
  return code;
}

}  // namespace mq::platform::x11
