// plugin:event|...: pages send events to every window, their own included,
// or to the window named by "target". Every window's page receives every
// event sent to it and picks what it listens for itself.
#include "records/json_writer.hpp"
#include "shell/services/call_args.hpp"

namespace mq::shell {
namespace {

// Letters, digits and "-/:_".
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The event name argument, checked.
std::optional<std::string> event_name(ShellCall& call, Responder& responder) {
  auto event = read_arg<std::string>(call, responder, "event");
  if (event && !valid_event_name(*event)) {
    responder.reject("invalid event name " + *event);
    return std::nullopt;
  }
  return event;
}

// The payload as JSON text; null when there is none.
std::optional<std::string> payload(ShellCall& call, Responder& responder) {
  auto value = read_optional_arg<records::Value>(call, responder, "payload");
  if (!value) return std::nullopt;
  std::string out;
  if (*value) {
    records::JsonWriter(out).value(**value);
  } else {
    out = "null";
  }
  return out;
}

}  // namespace

void add_event_commands(ShellCommands& commands, ShellHost& host) {
  commands["plugin:event|emit"] = [&host](ShellCall& call, Responder& responder) {
    const auto event = event_name(call, responder);
    if (!event) return;
    if (auto body = payload(call, responder)) {
      host.events().emit(*event, std::move(*body));
      responder.resolve("null");
    }
  };
  commands["plugin:event|emit_to"] = [&host](ShellCall& call, Responder& responder) {
    const auto label = read_arg<std::string>(call, responder, "target");
    if (!label) return;
    const auto event = event_name(call, responder);
    if (!event) return;
    if (auto body = payload(call, responder)) {
      host.events().emit_to(*label, *event, std::move(*body));
      responder.resolve("null");
    }
  };
}

}  // namespace mq::shell
