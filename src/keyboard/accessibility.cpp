/*
 * Reduces the hook's access check to a yes or no: the reason for a failure goes to the log as a
 * warning, the caller gets just false.
 */
#include "keyboard/accessibility.hpp"

#include "base/log.hpp"

namespace mq::keyboard {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::keyboard::accessibility";

}  // namespace

bool is_trusted(platform::InputHook& hook) {
  const auto access = hook.check_access();
  if (!access) {
    MQ_WARN(kTarget, "[Accessibility] Input access unavailable: {}", access.error());
    return false;
  }
  MQ_DEBUG(kTarget, "[Accessibility] Input access available");
  return true;
}

}  // namespace mq::keyboard
