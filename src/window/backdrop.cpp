/*
 * Turns backdrop requests into one log line that names the label of the first caller; later calls
 * do nothing.
 */
#include "window/backdrop.hpp"

#include <mutex>

#include "base/log.hpp"

namespace mq::window {

void apply_backdrop(std::string_view label) {
  static std::once_flag logged;
  std::call_once(logged, [label] {
    MQ_INFO("mirabelquill_lib::window", "[Window] No backdrop effect on this desktop; {} and later windows keep theirs",
            label);
  });
}

}  // namespace mq::window
