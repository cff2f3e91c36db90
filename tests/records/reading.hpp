// Reading helpers for table tests of records: each gives "ok: " and the
// compact text of what was read, or the failure text.
#pragma once

#include <string>
#include <string_view>

#include "records/command_args.hpp"
#include "records/kit.hpp"

namespace mq::records::reading {

// The text reader, as for stored values, files and web replies.
template <class T>
std::string text_read(std::string_view text) {
  auto r = read_json<T>(text);
  return r ? "ok: " + write_json(*r) : r.error().to_string();
}

// The command argument `key` of `command` holding the JSON `text`; failures
// are the invalid-args texts the front end receives.
template <class T>
std::string arg_read(std::string_view command, std::string_view key, std::string_view text) {
  auto v = read_json<Value>(text);
  if (!v) return "not JSON: " + v.error().to_string();
  Value object = Value::object();
  object[std::string(key)] = std::move(*v);
  auto r = arg<T>(CommandArgs(std::move(object)), command, key);
  return r ? "ok: " + write_json(*r) : r.error();
}

struct Case {
  std::string in;
  std::string out;
};

}  // namespace mq::records::reading
