// The input simulator: synthetic key events in whichever application has the
// focus, one key going down or coming up at a time.
//
// The keys are physical positions of a US keyboard; what a key types is the
// receiving application's business. Events go into the system's input stream
// as if typed, so the input hook sees them too.
//
// Thread-safety: `send` may be called from any thread; events sent from two
// threads at once interleave.
#pragma once

#include <string>

#include "platform/keys.hpp"

namespace mq::platform {

struct SyntheticEvent {
  KeyAction action = KeyAction::Press;
  Key key = Key::Unknown;

  // "KeyPress(ShiftLeft)", "KeyRelease(KeyA)".
  std::string debug_string() const;

  friend bool operator==(const SyntheticEvent&, const SyntheticEvent&) = default;
};

class InputSimulator {
 public:
  virtual ~InputSimulator() = default;

  // Injects one event and answers whether the system accepted it. A key the
  // simulator has no position for (Unknown, say) is refused.
  virtual bool send(SyntheticEvent event) = 0;
};

}  // namespace mq::platform
