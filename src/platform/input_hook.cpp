#include "platform/input_hook.hpp"

#include <fmt/format.h>

namespace mq::platform {
namespace {

std::string key_text(Key key, std::uint32_t key_code) {
  if (key == Key::Unknown) return fmt::format("Unknown({})", key_code);
  return std::string(key_name(key));
}

}  // namespace

std::string InputEvent::debug_string() const {
  switch (kind) {
    case Kind::KeyDown: return fmt::format("KeyPress({})", key_text(key, key_code));
    case Kind::KeyUp: return fmt::format("KeyRelease({})", key_text(key, key_code));
    case Kind::ButtonDown: return fmt::format("ButtonPress({})", button);
    case Kind::ButtonUp: return fmt::format("ButtonRelease({})", button);
    case Kind::MouseMove: return fmt::format("MouseMove({}, {})", x, y);
    case Kind::Wheel: return fmt::format("Wheel({}, {})", delta_x, delta_y);
  }
  return {};
}

}  // namespace mq::platform
