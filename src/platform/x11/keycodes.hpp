// X keycodes and the platform's keys.
//
// An X server with the evdev keycodes (every X.Org server, Xvfb and XWayland)
// numbers a key by its Linux input code plus 8. A fixed table from the Linux
// codes gives each key its identity, so the keys are the same whatever
// layout is active, as the input hook and the simulator need.
//
// Thread-safety: pure functions.
#pragma once

#include <optional>

#include "platform/keys.hpp"

namespace mq::platform::x11 {

// The key at X keycode `keycode`; Unknown for a keycode the table lacks.
Key key_for_keycode(unsigned keycode);

// The X keycode of `key`; none for Unknown and for keys beyond X's range
// of keycodes (8 to 255).
std::optional<unsigned> keycode_for_key(Key key);

}  // namespace mq::platform::x11
