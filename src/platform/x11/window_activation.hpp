// Window activation on X11 with an EWMH window manager.
//
// The managed windows are walked from the top of _NET_CLIENT_LIST_STACKING
// (which lists them bottom to top). A window's process is its _NET_WM_PID,
// else the process the X-Resource extension names for the client that made
// it (local clients only). A window counts when it is viewable or minimised
// (WM_STATE IconicState, or _NET_WM_STATE_HIDDEN); windows the manager
// left unmapped for other reasons (another desktop) do not. A minimised
// window is mapped, the ICCCM way out of the iconic state; then a
// _NET_ACTIVE_WINDOW message asks the manager to activate it, as a pager
// would (source 2), stamped with the server's current time.
//
// Thread-safety: calls are serialised on the object's own connection.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/result.hpp"
#include "platform/window_activation.hpp"
#include "platform/x11/connection.hpp"

namespace mq::platform::x11 {

class X11WindowActivation final : public WindowActivation {
 public:
  // Connects to `display_name`, or $DISPLAY when it is empty.
  static base::Result<std::unique_ptr<X11WindowActivation>, std::string> open(const std::string& display_name = {});
  ~X11WindowActivation() override;

  Activation activate_process_window(std::uint32_t process_id) override;

 private:
  struct Atoms;
  X11WindowActivation(std::unique_ptr<Connection> connection, std::unique_ptr<Atoms> atoms, unsigned long stamp_window);

  // The server's time now, read from the notice of a property change on
  // our own (never mapped) window.
  unsigned long server_time();

  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<Atoms> atoms_;
  unsigned long stamp_window_;
};

}  // namespace mq::platform::x11
