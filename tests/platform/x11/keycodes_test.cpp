#include "platform/x11/keycodes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/x11/connection.hpp"
#include "platform/x11/shared_display.hpp"

// After every other header: Xlib's macros (None, ...) break GoogleTest's.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace mq::platform::x11 {
namespace {

// The table against a real server with the US layout: each key's keycode
// carries the keysym that key has on a US keyboard.
TEST(Keycodes, MatchTheServersUsLayout) {
  auto connection = Connection::open(shared_display().name());
  ASSERT_TRUE(connection.has_value()) << connection.error();
  Display* display = (*connection)->display();
  const std::pair<Key, KeySym> keys[] = {
      {Key::KeyA, XK_a},
      {Key::KeyQ, XK_q},
      {Key::KeyZ, XK_z},
      {Key::KeyM, XK_m},
      {Key::Num1, XK_1},
      {Key::Num0, XK_0},
      {Key::BackQuote, XK_grave},
      {Key::Minus, XK_minus},
      {Key::Equal, XK_equal},
      {Key::LeftBracket, XK_bracketleft},
      {Key::RightBracket, XK_bracketright},
      {Key::BackSlash, XK_backslash},
      {Key::SemiColon, XK_semicolon},
      {Key::Quote, XK_apostrophe},
      {Key::Comma, XK_comma},
      {Key::Dot, XK_period},
      {Key::Slash, XK_slash},
      {Key::Space, XK_space},
      {Key::Tab, XK_Tab},
      {Key::Return, XK_Return},
      {Key::Backspace, XK_BackSpace},
      {Key::Escape, XK_Escape},
      {Key::Delete, XK_Delete},
      {Key::Insert, XK_Insert},
      {Key::Home, XK_Home},
      {Key::End, XK_End},
      {Key::PageUp, XK_Prior},
      {Key::PageDown, XK_Next},
      {Key::UpArrow, XK_Up},
      {Key::DownArrow, XK_Down},
      {Key::LeftArrow, XK_Left},
      {Key::RightArrow, XK_Right},
      {Key::F1, XK_F1},
      {Key::F12, XK_F12},
      {Key::Alt, XK_Alt_L},
      {Key::AltGr, XK_Alt_R},
      {Key::ControlLeft, XK_Control_L},
      {Key::ControlRight, XK_Control_R},
      {Key::ShiftLeft, XK_Shift_L},
      {Key::ShiftRight, XK_Shift_R},
      {Key::MetaLeft, XK_Super_L},
      {Key::MetaRight, XK_Super_R},
      {Key::CapsLock, XK_Caps_Lock},
      {Key::NumLock, XK_Num_Lock},
      {Key::ScrollLock, XK_Scroll_Lock},
      {Key::PrintScreen, XK_Print},
      {Key::Pause, XK_Pause},
      {Key::KpReturn, XK_KP_Enter},
      {Key::KpMinus, XK_KP_Subtract},
      {Key::KpPlus, XK_KP_Add},
      {Key::KpMultiply, XK_KP_Multiply},
      {Key::KpDivide, XK_KP_Divide},
      {Key::Kp0, XK_KP_Insert},
      {Key::Kp7, XK_KP_Home},
      {Key::KpDecimal, XK_KP_Delete},
      {Key::Apps, XK_Menu},
      {Key::IntlBackslash, XK_less},
  };
  for (const auto& [key, keysym] : keys) {
    const auto keycode = keycode_for_key(key);
    ASSERT_TRUE(keycode.has_value()) << key_name(key);
    EXPECT_EQ(XkbKeycodeToKeysym(display, static_cast<KeyCode>(*keycode), 0, 0), keysym) << key_name(key);
    EXPECT_EQ(key_for_keycode(*keycode), key) << key_name(key);
  }

  // The US symbols give F13 and up other keysyms (XF86Tools, ...) or none:
  // their keycodes are checked by the keyboard's key names.
  XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd);
  ASSERT_NE(xkb, nullptr);
  ASSERT_EQ(XkbGetNames(display, XkbKeyNamesMask, xkb), Success);
  for (const auto& [key, name] : {std::pair{Key::F13, "FK13"}, std::pair{Key::F24, "FK24"}}) {
    const unsigned keycode = *keycode_for_key(key);
    EXPECT_EQ(std::string(xkb->names->keys[keycode].name, XkbKeyNameLength).c_str(), std::string(name));
  }
  XkbFreeKeyboard(xkb, 0, True);
}

TEST(Keycodes, KeysOutsideTheTableOrXsRange) {
  EXPECT_EQ(key_for_keycode(0), Key::Unknown);
  EXPECT_EQ(key_for_keycode(100), Key::Unknown);  // Henkan: no key of ours
  EXPECT_EQ(key_for_keycode(4000), Key::Unknown);
  EXPECT_FALSE(keycode_for_key(Key::Unknown).has_value());
  EXPECT_FALSE(keycode_for_key(Key::Function).has_value());  // beyond keycode 255
}

}  // namespace
}  // namespace mq::platform::x11
