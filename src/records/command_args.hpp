// Reading a command's arguments.
//
// The front end calls a command with one JSON object whose members are the
// arguments (camelCase keys), or, for a few calls, with raw bytes that carry
// none. Each argument is read by the value reader into its type; any failure
// ends the call before the command's body runs, with the text the front end
// receives:
//   invalid args `{key}` for command `{command}`: {reason}
// where the reason is "command {command} missing required key {key}", "command
// {command} expected a value for key {key} but the IPC call used a bytes
// payload", or the reader's failure text.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "records/kit.hpp"
#include "records/value.hpp"

namespace mq::records {

class CommandArgs {
 public:
  // `object` holds the arguments as members; any other value holds none.
  explicit CommandArgs(Value object) : payload_(std::move(object)) {}
  static CommandArgs bytes_payload() { return CommandArgs(); }

  bool is_bytes() const { return !payload_.has_value(); }
  // The argument named exactly `key`, or nullptr.
  const Value* find(std::string_view key) const;

 private:
  CommandArgs() = default;
  std::optional<Value> payload_;
};

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);

// A required argument.
template <class T>
base::Result<T, std::string> arg(const CommandArgs& args, std::string_view command, std::string_view key) {
  if (args.is_bytes()) return base::unexpected(invalid_args_text(command, key, bytes_payload_text(command, key)));
  const Value* v = args.find(key);
  if (!v) return base::unexpected(invalid_args_text(command, key, missing_key_text(command, key)));
  auto read = from_value<T>(*v);
  if (!read) return base::unexpected(invalid_args_text(command, key, read.error().to_string()));
  return std::move(read).value();
}

// An optional argument: absent when its key is missing or its value is null.
template <class T>
base::Result<std::optional<T>, std::string> optional_arg(const CommandArgs& args, std::string_view command,
                                                         std::string_view key) {
  if (args.is_bytes()) return base::unexpected(invalid_args_text(command, key, bytes_payload_text(command, key)));
  const Value* v = args.find(key);
  if (!v || v->is_null()) return std::optional<T>();
  auto read = from_value<T>(*v);
  if (!read) return base::unexpected(invalid_args_text(command, key, read.error().to_string()));
  return std::optional<T>(std::move(read).value());
}

}  // namespace mq::records
