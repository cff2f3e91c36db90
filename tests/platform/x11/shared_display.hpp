// The X server the tests of one binary share, started on first use and
// stopped when the binary ends.
#pragma once

#include "support/x11_display.hpp"

namespace mq::platform::x11 {

inline testing::X11Display& shared_display() {
  static testing::X11Display display;
  return display;
}

}  // namespace mq::platform::x11
