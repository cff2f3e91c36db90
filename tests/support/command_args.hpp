// A command's arguments from the JSON text a page would send, for tests that
// call command functions directly.
#pragma once

#include <string_view>

#include "records/command_args.hpp"

namespace mq::testing {

inline records::CommandArgs args(std::string_view json) { return records::CommandArgs(records::Value::parse(json)); }

}  // namespace mq::testing
