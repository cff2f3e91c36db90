// Reading a shell command's arguments and writing its answer. Each reading
// helper answers the call with the invalid-args text when the argument is
// missing or of the wrong type, and gives none then.
//
// Thread-safety: main thread, with the call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/command_args.hpp"
#include "records/json_writer.hpp"
#include "shell/services/services.hpp"
#include "shell/window.hpp"

namespace mq::shell {

template <class T>
std::optional<T> read_arg(ShellCall& call, Responder& responder, std::string_view key) {
  auto value = records::arg<T>(call.args, call.command, key);
  if (!value) {
    responder.reject(std::move(value).error());
    return std::nullopt;
  }
  return std::move(value).value();
}

// Present: the value or none; absent: the call was answered.
template <class T>
std::optional<std::optional<T>> read_optional_arg(ShellCall& call, Responder& responder, std::string_view key) {
  auto value = records::optional_arg<T>(call.args, call.command, key);
  if (!value) {
    responder.reject(std::move(value).error());
    return std::nullopt;
  }
  return std::move(value).value();
}

// The window named by "label", the caller when there is none; rejects the
// call with "window <label> not found".
inline Window* target_window(ShellHost& host, ShellCall& call, Responder& responder) {
  const auto label = read_optional_arg<std::string>(call, responder, "label");
  if (!label) return nullptr;
  if (!*label) return &call.caller;
  Window* window = host.find_window(**label);
  if (!window) responder.reject("window " + **label + " not found");
  return window;
}

// A text as a JSON answer.
inline std::string json_string(std::string_view text) {
  std::string out;
  records::JsonWriter(out).string(text);
  return out;
}

}  // namespace mq::shell
