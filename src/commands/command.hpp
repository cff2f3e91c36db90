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

// The display text of an operation's error: a DbError's, or a text as it is
// (the clipboard operations fail with the underlying text alone).
inline std::string error_text(const records::DbError& e) { return e.to_string(); }
inline const std::string& error_text(const std::string& e) { return e; }

// The reply of a store operation: its result as compact JSON ("null" for an
// absent record or an operation without result), or its error's text.
template <class T, class E>
CommandResult reply(const base::Result<T, E>& result) {
  if (!result) return base::unexpected(error_text(result.error()));
  if constexpr (std::is_void_v<T>) {
    return std::string("null");
  } else {
    return records::write_json(*result);
  }
}

}  // namespace mq::commands
