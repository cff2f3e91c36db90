#include "platform/x11/xtest_pointer.hpp"

// XTest.h needs Xlib.h before it.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

namespace mq::platform::x11 {
namespace {

constexpr unsigned kWheelUp = 4;
constexpr unsigned kWheelDown = 5;

}  // namespace

base::Result<std::unique_ptr<XTestPointer>, std::string> XTestPointer::open(const std::string& display_name) {
  MQ_TRY(auto connection, Connection::open(display_name));
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(connection->display(), &event_base, &error_base, &major, &minor)) {
    return base::unexpected(std::string("the X server has no XTEST extension"));
  }
  return std::unique_ptr<XTestPointer>(new XTestPointer(std::move(connection)));
}

base::Result<void, std::string> XTestPointer::move_to(std::int32_t x, std::int32_t y) {
  std::lock_guard lock(mutex_);
  ErrorTrap trap(*connection_);
  // Screen -1: the screen the pointer is on; x and y are root coordinates.
  XTestFakeMotionEvent(connection_->display(), -1, x, y, CurrentTime);
  return trap.sync();
}

base::Result<void, std::string> XTestPointer::turn_wheel(int notches) {
  const unsigned button = notches < 0 ? kWheelDown : kWheelUp;
  std::lock_guard lock(mutex_);
  ErrorTrap trap(*connection_);
  for (int i = 0; i < std::abs(notches); ++i) {
    XTestFakeButtonEvent(connection_->display(), button, True, CurrentTime);
    XTestFakeButtonEvent(connection_->display(), button, False, CurrentTime);
  }
  return trap.sync();
}

}  // namespace mq::platform::x11
