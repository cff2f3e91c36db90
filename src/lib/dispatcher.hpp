// The command dispatcher: the one handler the shell hands every program
// command to.
//
// For a call it finds the row named exactly as called (byte for byte,
// nothing trimmed or folded; no allocation), takes the state the row names
// from the shared state, in order, and runs the handler: at once on the
// calling thread (the main thread) for a Sync row, as a task on the runtime
// for an Async one, whose state and argument failures are then answered from
// the task too. The first state that is not registered ends the call with
//   state not managed for field `{param}` on command `{name}`. You must call
//   `.manage()` before using this command
// and argument failures come from the handler's reads (records::arg). The
// dispatcher takes no lock of its own and leaves nothing changed after a
// failure.
//
// Thread-safety: dispatch may be called from any thread; a Sync command runs
// on the thread that calls.
#pragma once

#include <string>
#include <string_view>

#include "lib/command_table.hpp"
#include "lib/runtime.hpp"
#include "lib/state.hpp"

namespace mq::lib {

std::string state_not_managed_text(std::string_view param, std::string_view command);

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, SharedState& state, Runtime& runtime)
      : table_(table), state_(state), runtime_(runtime) {}

  // False when no row has this name (the caller answers "Command <name> not
  // found"); true otherwise, and `reply` gets the answer, now or later.
  bool dispatch(std::string_view name, records::CommandArgs args, Reply reply) const;

 private:
  const CommandTable& table_;
  SharedState& state_;
  Runtime& runtime_;
};

}  // namespace mq::lib
