// The command bridge's seam between the shell and the program.
//
// A page calls a command by name with one JSON object of arguments. The shell
// takes the caller's window label from the web view the call came from (never
// from the page), answers the shell's own commands ("plugin:...") itself, and
// hands every other call to the one CommandHandler the program registers: the
// dispatcher. The handler answers through the call's Responder, at once or
// later, from any thread; the page's promise resolves with the JSON result or
// rejects with the error text.
//
// Events go the other way through an EventSink: to every window, or to the
// window with one label. Payloads are compact JSON texts.
//
// Thread-safety: a Responder may be answered from any thread, once; an
// EventSink may be used from any thread. CommandHandler::handle runs on the
// shell's main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "records/command_args.hpp"

namespace mq::shell {

// One call of a program command.
struct Invocation {
  std::string label;  // the calling window
  std::string name;   // "get_config"
  records::CommandArgs args;
};

// Where one call's answer goes. Move-only; the first answer counts. A
// Responder dropped without an answer rejects the call with
// "Command <name> gave no answer", so a page never waits forever.
class Responder {
 public:
  // `deliver(ok, text)`: ok with the result's JSON text, or the error text.
  using Deliver = std::function<void(bool ok, std::string text)>;

  Responder(std::string command, Deliver deliver);
  Responder(Responder&&) noexcept;
  Responder& operator=(Responder&&) noexcept;
  ~Responder();

  // The result as compact JSON text ("null" for none).
  void resolve(std::string json);
  void reject(std::string error);
  // A command's result: its JSON text, or its error text.
  void answer(base::Result<std::string, std::string> result);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  // Returns false when no command has this name: the shell then rejects the
  // call with "Command <name> not found". Returning true, the handler owns
  // the answer: it answers `responder` now or moves it on.
  virtual bool handle(const Invocation& call, Responder& responder) = 0;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  // To every window's page.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // To the page of the window labelled `label` only.
  virtual void emit_to(std::string_view label, std::string_view event, std::string payload_json) = 0;
};

// "Command <name> not found".
std::string command_not_found_text(std::string_view name);

}  // namespace mq::shell
