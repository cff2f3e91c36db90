#include "platform/input_simulator.hpp"

#include <fmt/format.h>

namespace mq::platform {

std::string SyntheticEvent::debug_string() const {
  return fmt::format("{}({})", action == KeyAction::Press ? "KeyPress" : "KeyRelease", key_name(key));
}

}  // namespace mq::platform
