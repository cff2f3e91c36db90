/*
 * Maps a platform key to a short label and to the character it types, through switches that keep
 * no state. key_display_name looks for a fixed label first, then a keypad digit, and finally asks
 * typed_character for the unshifted character, so a change to that table can change labels too.
 * The listener shows the label and hands it to the trigger check, while the character goes into
 * its typed text.
 */
#include "keyboard/key_map.hpp"

namespace mq::keyboard {

using platform::Key;

// The views returned point at string literals or at the static kPrintable, so they stay valid
// after the call.
std::optional<std::string_view> key_display_name(Key key) {
  switch (key) {
    case Key::Alt: return "Alt";
    case Key::AltGr: return "AltGr";
    case Key::Backspace: return "⌫";
    case Key::CapsLock: return "⇬";
    // Left and right variants share one label, so whoever gets only the label, such as the
    // listener's trigger check, cannot tell them apart.
    case Key::ControlLeft:
    case Key::ControlRight: return "^";
    case Key::Delete: return "⌦";
    case Key::DownArrow: return "↓";
    case Key::End: return "End";
    case Key::Escape: return "⎋";
    case Key::F1: return "F1";
    case Key::F2: return "F2";
    case Key::F3: return "F3";
    case Key::F4: return "F4";
    case Key::F5: return "F5";
    case Key::F6: return "F6";
    case Key::F7: return "F7";
    case Key::F8: return "F8";
    case Key::F9: return "F9";
    case Key::F10: return "F10";
    case Key::F11: return "F11";
    case Key::F12: return "F12";
    case Key::Home: return "Home";
    case Key::LeftArrow: return "←";
    case Key::MetaLeft:
    case Key::MetaRight: return "⌘";
    case Key::PageDown: return "PgDn";
    case Key::PageUp: return "PgUp";
    // The main and the keypad Return likewise count as one key by label.
    case Key::Return:
    case Key::KpReturn: return "⏎";
    case Key::RightArrow: return "→";
    case Key::ShiftLeft:
    case Key::ShiftRight: return "⇧";
    case Key::Space: return "␣";
    case Key::Tab: return "↹";
    case Key::UpArrow: return "↑";
    case Key::PrintScreen: return "PrtSc";
    case Key::ScrollLock: return "ScrollLock";
    case Key::Pause: return "⎉";
    case Key::NumLock: return "NumLock";
    case Key::Insert: return "ins";
    case Key::KpMinus: return "−";     // U+2212, apart from the main row's "-"
    // This does not clash with the main row, whose Equal key is labelled "=". A keypad label can
    // differ from the character typed: KpMultiply shows "×" but types '*'.
    case Key::KpPlus: return "+";
    case Key::KpMultiply: return "×";
    case Key::KpDivide: return "÷";
    case Key::Function: return "Fn";
    default: break;
  }
  // The keys that type a character show it unshifted; the keypad's digits
  // show their digit.
  switch (key) {
    // Kp1 and Num1 both show "1", so the label does not tell the keypad from the main row.
    case Key::Kp0: return "0";
    case Key::Kp1: return "1";
    case Key::Kp2: return "2";
    case Key::Kp3: return "3";
    case Key::Kp4: return "4";
    case Key::Kp5: return "5";
    case Key::Kp6: return "6";
    case Key::Kp7: return "7";
    case Key::Kp8: return "8";
    case Key::Kp9: return "9";
    default: break;
  }
  // Each entry must be a single byte, because a position found here is cut out as a view of length
  // 1. A multi-byte character would be split.
  static constexpr std::string_view kPrintable = "`1234567890-=qwertyuiop[]asdfghjkl;'\\zxcvbnm,./";
  // The label is cut from the static string because c is a local, and a view of it would dangle.
  // KeyQ types 'q', found at index 13, and the view of that one byte is returned.
  if (const auto c = typed_character(key, false); c && kPrintable.find(*c) != std::string_view::npos) {
    return kPrintable.substr(kPrintable.find(*c), 1);
  }
  return std::nullopt;
}

std::optional<char> typed_character(Key key, bool shift) {
  // Cases that go through pick depend on Shift and those that return a plain character do not:
  // Num8 gives '8' or '*', Kp8 gives '8' both ways.
  auto pick = [shift](char plain, char shifted) { return shift ? shifted : plain; };
  switch (key) {
    case Key::KeyA: return pick('a', 'A');
    case Key::KeyB: return pick('b', 'B');
    case Key::KeyC: return pick('c', 'C');
    case Key::KeyD: return pick('d', 'D');
    case Key::KeyE: return pick('e', 'E');
    case Key::KeyF: return pick('f', 'F');
    case Key::KeyG: return pick('g', 'G');
    case Key::KeyH: return pick('h', 'H');
    case Key::KeyI: return pick('i', 'I');
    case Key::KeyJ: return pick('j', 'J');
    case Key::KeyK: return pick('k', 'K');
    case Key::KeyL: return pick('l', 'L');
    case Key::KeyM: return pick('m', 'M');
    case Key::KeyN: return pick('n', 'N');
    case Key::KeyO: return pick('o', 'O');
    case Key::KeyP: return pick('p', 'P');
    case Key::KeyQ: return pick('q', 'Q');
    case Key::KeyR: return pick('r', 'R');
    case Key::KeyS: return pick('s', 'S');
    case Key::KeyT: return pick('t', 'T');
    case Key::KeyU: return pick('u', 'U');
    case Key::KeyV: return pick('v', 'V');
    case Key::KeyW: return pick('w', 'W');
    case Key::KeyX: return pick('x', 'X');
    case Key::KeyY: return pick('y', 'Y');
    case Key::KeyZ: return pick('z', 'Z');
    case Key::Num1: return pick('1', '!');
    case Key::Num2: return pick('2', '@');
    case Key::Num3: return pick('3', '#');
    case Key::Num4: return pick('4', '$');
    case Key::Num5: return pick('5', '%');
    case Key::Num6: return pick('6', '^');
    case Key::Num7: return pick('7', '&');
    case Key::Num8: return pick('8', '*');
    case Key::Num9: return pick('9', '(');
    case Key::Num0: return pick('0', ')');
    case Key::BackQuote: return pick('`', '~');
    case Key::Minus: return pick('-', '_');
    case Key::Equal: return pick('=', '+');
    case Key::LeftBracket: return pick('[', '{');
    case Key::RightBracket: return pick(']', '}');
    case Key::SemiColon: return pick(';', ':');
    case Key::Quote: return pick('\'', '"');
    case Key::BackSlash: return pick('\\', '|');
    case Key::Comma: return pick(',', '<');
    case Key::Dot: return pick('.', '>');
    case Key::Slash: return pick('/', '?');
    case Key::KpMinus: return '-';
    case Key::KpPlus: return '+';
    case Key::KpMultiply: return '*';
    case Key::KpDivide: return '/';
    case Key::Kp0: return '0';
    case Key::Kp1: return '1';
    case Key::Kp2: return '2';
    case Key::Kp3: return '3';
    case Key::Kp4: return '4';
    case Key::Kp5: return '5';
    case Key::Kp6: return '6';
    case Key::Kp7: return '7';
    case Key::Kp8: return '8';
    case Key::Kp9: return '9';
    // Space, Tab, Return and Backspace also end here without a character, so the listener has to
    // recognise them by key.
    default: return std::nullopt;
  }
}

}  // namespace mq::keyboard
