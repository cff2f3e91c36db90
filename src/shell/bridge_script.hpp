// The page side of the command bridge (bridge.js), compiled in: a function
// expression the shell calls with the window's label as a JSON string.
//
// Thread-safety: a constant.
#pragma once

#include <string_view>

namespace mq::shell {

extern const std::string_view kBridgeScript;

}  // namespace mq::shell
