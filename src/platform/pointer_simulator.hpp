// The pointer simulator: synthetic mouse-pointer moves and wheel turns, in
// the system's input stream as if the user made them, so they reach
// whichever window is under the pointer.
//
// Positions are physical pixels of the virtual desktop (on X11 the root
// window's). A wheel turn of n notches is n steps of the wheel: negative
// turns scroll the content down (towards the document's end), positive
// ones up. Errors are the system's reason as text; callers that cannot
// act on them may ignore them.
//
// Thread-safety: every member may be called from any thread; calls from two
// threads at once interleave.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.hpp"

namespace mq::platform {

class PointerSimulator {
 public:
  virtual ~PointerSimulator() = default;

  virtual base::Result<void, std::string> move_to(std::int32_t x, std::int32_t y) = 0;
  virtual base::Result<void, std::string> turn_wheel(int notches) = 0;
};

}  // namespace mq::platform
