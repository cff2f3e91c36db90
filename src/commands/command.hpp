// What every command hands back to the front end.
//
// A command reads its arguments from the JSON argument object
// (records::CommandArgs, which gives the invalid-args texts), runs its
// operation and replies with the compact JSON text of the result ("null" for
// an absent record or an operation without result), or with the error's
// display text. The dispatcher turns the text into the call's reply.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "base/result.hpp"

namespace mq::commands {

// The compact JSON text of the result, or the error text.
using CommandResult = base::Result<std::string, std::string>;

}  // namespace mq::commands
