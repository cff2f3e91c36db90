#include "platform/x11/xtest_simulator.hpp"

// XTest.h needs Xlib.h before it.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "base/log.hpp"
#include "platform/x11/keycodes.hpp"

namespace mq::platform::x11 {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::platform::x11";

}  // namespace

base::Result<std::unique_ptr<XTestSimulator>, std::string> XTestSimulator::open(const std::string& display_name) {
  MQ_TRY(auto connection, Connection::open(display_name));
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(connection->display(), &event_base, &error_base, &major, &minor)) {
    return base::unexpected(std::string("the X server has no XTEST extension"));
  }
  return std::unique_ptr<XTestSimulator>(new XTestSimulator(std::move(connection)));
}

bool XTestSimulator::send(SyntheticEvent event) {
  const auto keycode = keycode_for_key(event.key);
  if (!keycode) return false;
  std::lock_guard lock(mutex_);
  ErrorTrap trap(*connection_);
  const bool queued =
      XTestFakeKeyEvent(connection_->display(), *keycode, event.action == KeyAction::Press, CurrentTime) != 0;
  const auto verdict = trap.sync();
  if (!verdict) MQ_DEBUG(kTarget, "[X11] {} refused: {}", event.debug_string(), verdict.error());
  return queued && verdict.has_value();
}

}  // namespace mq::platform::x11
