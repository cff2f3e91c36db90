// The input simulator on X11: key events through the XTEST extension, which
// the server handles as if they came from a keyboard.
//
// Keys are pressed by their evdev keycodes (keycodes.hpp), whatever the
// layout. XTest requests fail asynchronously, so each event waits for the
// server's verdict (one round trip) before it counts as accepted; an X error
// or a lost server makes the event refused, never the process end.
//
// Thread-safety: `send` may be called from any thread; calls are serialised
// on the simulator's one connection.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/result.hpp"
#include "platform/input_simulator.hpp"
#include "platform/x11/connection.hpp"

namespace mq::platform::x11 {

class XTestSimulator final : public InputSimulator {
 public:
  // Connects to `display_name` ($DISPLAY when empty). Fails when the display
  // cannot be opened or lacks the XTEST extension.
  static base::Result<std::unique_ptr<XTestSimulator>, std::string> open(const std::string& display_name = {});

  bool send(SyntheticEvent event) override;

 private:
  explicit XTestSimulator(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace mq::platform::x11
