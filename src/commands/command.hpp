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
#include <type_traits>

#include "base/result.hpp"
#include "records/errors.hpp"
#include "records/kit.hpp"

namespace mq::commands {

// The compact JSON text of the result, or the error text.
using CommandResult = base::Result<std::string, std::string>;

// The reply of a store operation: its result as compact JSON ("null" for an
// absent record or an operation without result), or the DbError's display
// text.
template <class T>
CommandResult reply(const records::DbResult<T>& result) {
  if (!result) return base::unexpected(result.error().to_string());
  if constexpr (std::is_void_v<T>) {
    return std::string("null");
  } else {
    return records::write_json(*result);
  }
}

}  // namespace mq::commands
