#include "capture/session.hpp"

#include "base/log.hpp"

namespace mq::capture {

std::optional<CaptureSession> Session::get() const {
  std::lock_guard lock(mutex_);
  return session_;
}

void Session::set(CaptureSession session) {
  std::lock_guard lock(mutex_);
  session_ = std::move(session);
}

void Session::clear() {
  std::lock_guard lock(mutex_);
  session_.reset();
}

void Session::set_capture_active(bool active) {
  MQ_DEBUG("mirabelquill_lib::capture::window", "[Capture] set_capture_active({})", active);
  active_.store(active);
}

}  // namespace mq::capture
