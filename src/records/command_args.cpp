/*
 * Looks up one argument by name and builds the failure texts that arg and optional_arg return.
 */
#include "records/command_args.hpp"

#include <fmt/format.h>

namespace mq::records {

const Value* CommandArgs::find(std::string_view key) const {
  // A bytes payload, a non-object value and a missing key all end in nullptr, so arg and
  // optional_arg test is_bytes() first to report the bytes case apart.
  if (!payload_ || !payload_->is_object()) return nullptr;
  const auto& object = payload_->get_ref<const Value::object_t&>();
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &it->second;
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

}  // namespace mq::records
