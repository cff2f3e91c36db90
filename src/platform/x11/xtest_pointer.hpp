// The pointer simulator on X11 over the XTEST extension: a move is
// XTestFakeMotionEvent to a root position; a wheel notch is a press and
// release of button 5 (down) or 4 (up), the buttons X servers report wheels
// with. Each call waits for the server's verdict (one round trip); an X
// error or a lost server fails the call, never ends the process.
//
// Thread-safety: every member may be called from any thread; calls are
// serialised on the simulator's one connection.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/result.hpp"
#include "platform/pointer_simulator.hpp"
#include "platform/x11/connection.hpp"

namespace mq::platform::x11 {

class XTestPointer final : public PointerSimulator {
 public:
  // Connects to `display_name` ($DISPLAY when empty). Fails when the display
  // cannot be opened or lacks the XTEST extension.
  static base::Result<std::unique_ptr<XTestPointer>, std::string> open(const std::string& display_name = {});

  base::Result<void, std::string> move_to(std::int32_t x, std::int32_t y) override;
  base::Result<void, std::string> turn_wheel(int notches) override;

 private:
  explicit XTestPointer(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace mq::platform::x11
