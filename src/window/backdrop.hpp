// The translucent backdrop some windows ask for (the search and fill-in
// windows, the toast). X11 desktops have no such effect for a window to
// request: asking does nothing but say so in the log, once per process.
//
// Thread-safety: any thread.
#pragma once

#include <string_view>

namespace mq::window {

void apply_backdrop(std::string_view label);

}  // namespace mq::window
