// The keys the platform's input layers know by name: the key identities the
// input hook reports and the physical keys the input simulator presses.
//
// A key is a position on the keyboard, not a character: the A key is `KeyA`
// whatever the active layout types with it. Keys without a name here are
// `Unknown`; the hook then passes on the platform's own key code beside it.
// The names ("KeyA", "ShiftLeft", "KpReturn") are the ones log lines show.
//
// Thread-safety: constants and pure functions.
#pragma once

#include <cstdint>
#include <string_view>

namespace mq::platform {

// X(name): every key, in enum order.
#define MQ_PLATFORM_KEYS(X)                                                                                      \
  X(Alt) X(AltGr) X(Backspace) X(CapsLock) X(ControlLeft) X(ControlRight) X(Delete) X(DownArrow) X(End)          \
  X(Escape) X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12) X(F13) X(F14) X(F15)     \
  X(F16) X(F17) X(F18) X(F19) X(F20) X(F21) X(F22) X(F23) X(F24) X(Home) X(LeftArrow) X(MetaLeft) X(MetaRight) \
  X(PageDown) X(PageUp) X(Return) X(RightArrow) X(ShiftLeft) X(ShiftRight) X(Space) X(Tab) X(UpArrow)           \
  X(PrintScreen) X(ScrollLock) X(Pause) X(NumLock) X(BackQuote) X(Num1) X(Num2) X(Num3) X(Num4) X(Num5)         \
  X(Num6) X(Num7) X(Num8) X(Num9) X(Num0) X(Minus) X(Equal) X(KeyQ) X(KeyW) X(KeyE) X(KeyR) X(KeyT) X(KeyY)     \
  X(KeyU) X(KeyI) X(KeyO) X(KeyP) X(LeftBracket) X(RightBracket) X(KeyA) X(KeyS) X(KeyD) X(KeyF) X(KeyG)        \
  X(KeyH) X(KeyJ) X(KeyK) X(KeyL) X(SemiColon) X(Quote) X(BackSlash) X(IntlBackslash) X(KeyZ) X(KeyX) X(KeyC)   \
  X(KeyV) X(KeyB) X(KeyN) X(KeyM) X(Comma) X(Dot) X(Slash) X(Insert) X(KpReturn) X(KpMinus) X(KpPlus)           \
  X(KpMultiply) X(KpDivide) X(Kp0) X(Kp1) X(Kp2) X(Kp3) X(Kp4) X(Kp5) X(Kp6) X(Kp7) X(Kp8) X(Kp9)               \
  X(KpDecimal) X(KpEqual) X(KpComma) X(Function) X(IntlRo) X(IntlYen) X(KanaMode) X(Lang1) X(Lang2) X(Lang3)    \
  X(Lang4) X(Lang5) X(VolumeUp) X(VolumeDown) X(VolumeMute) X(Apps) X(Cancel) X(Clear) X(Help) X(Sleep)         \
  X(Print) X(Select) X(Unknown)

enum class Key : std::uint8_t {
#define MQ_PLATFORM_KEY_ENUM(name) name,
  MQ_PLATFORM_KEYS(MQ_PLATFORM_KEY_ENUM)
#undef MQ_PLATFORM_KEY_ENUM
};

// "KeyA", "ShiftLeft", ...; "Unknown" for Unknown.
std::string_view key_name(Key key);

// Press is a key going down, Release a key coming up.
enum class KeyAction : std::uint8_t { Press, Release };

}  // namespace mq::platform
