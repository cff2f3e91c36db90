// The keyboard and fill-in rows. All run on the main thread, as the front
// end expects: expand_text and type_text hold it for their input pauses, a
// fill-in submit for up to 1000 ms while the focus goes back.
#include "commands/table.hpp"

namespace mq::commands {
namespace {

using lib::CommandContext;
using lib::Handler;
using records::CommandArgs;

// Wraps a command that needs the keyboard services but reads no arguments. The command is a
// template argument, so each one gets its own handler with the call fixed at compile time, and the
// only thing captured is the services reference.
template <CommandResult (*F)(KeyboardCommandServices&)>
Handler keyboard_only(KeyboardCommandServices& services) {
  // The capture is a reference, so the services must outlive every handler made here.
  return [&services](const CommandContext&, const CommandArgs&) { return F(services); };
}

// For commands that need neither services nor arguments; the lambda captures nothing, so these
// handlers depend on no object's lifetime.
template <CommandResult (*F)()>
Handler logged_only() {
  return [](const CommandContext&, const CommandArgs&) { return F(); };
}

}  // namespace

// The table keeps the handlers after this function returns, and they reach the keyboard and
// fill-in services by reference, so those objects must live as long as the table can run a
// command.
void register_keyboard_commands(lib::CommandTable& table, ExpansionCommandServices& services) {
  using lib::Mode;
  using lib::StateParam;
  using namespace lib::args;
  // Capturing these local references by reference binds the lambdas to the objects behind them,
  // not to the locals, which end with this function.
  KeyboardCommandServices& keyboard = services.keyboard;
  FillInCommandServices& fillin = services.fillin;

  table.add({"expand_text", Mode::Sync, {}, {u64("abbrLen"), text("replacement"), flag("useClipboard")},
             Handler([&keyboard](const CommandContext&, const CommandArgs& args) { return expand_text(keyboard, args); })});
  table.add({"type_text", Mode::Sync, {}, {text("text")},
             Handler([&keyboard](const CommandContext&, const CommandArgs& args) { return type_text(keyboard, args); })});
  table.add({"check_accessibility", Mode::Sync, {}, {}, keyboard_only<check_accessibility>(keyboard)});
  table.add({"request_accessibility", Mode::Sync, {}, {}, keyboard_only<request_accessibility>(keyboard)});
  table.add({"check_automation_permission", Mode::Sync, {}, {}, logged_only<check_automation_permission>()});
  table.add({"open_automation_settings", Mode::Sync, {}, {}, logged_only<open_automation_settings>()});
  table.add({"init_keyboard", Mode::Sync, {}, {}, logged_only<init_keyboard>()});
  table.add({"start_keyboard_listener", Mode::Sync, {}, {}, logged_only<start_keyboard_listener>()});
  table.add({"stop_keyboard_listener", Mode::Sync, {}, {}, keyboard_only<stop_keyboard_listener>(keyboard)});
  table.add({"is_keyboard_running", Mode::Sync, {}, {}, keyboard_only<is_keyboard_running>(keyboard)});
  // App is only declared here: keyboard_only drops the context, and the command works from the
  // keyboard services alone.
  table.add({"retry_keyboard_init", Mode::Sync, {StateParam::App}, {}, keyboard_only<retry_keyboard_init>(keyboard)});

  // Both submit rows share this list, so a change to the answer's shape reaches the two commands
  // together.
  const std::vector<lib::ArgSpec> answer = {text("requestId"), record_list("variables", "FillInVariable")};
  // The database is taken from the context at each call, not at registration, which is why Db
  // stands among the states.
  table.add({"submit_fillin", Mode::Sync, {StateParam::App, StateParam::Db}, answer,
             Handler([&fillin](const CommandContext& context, const CommandArgs& args) {
               return submit_fillin(context.db(), fillin, args);
             })});
  table.add({"submit_fillin_copy_only", Mode::Sync, {StateParam::App, StateParam::Db}, answer,
             Handler([&fillin](const CommandContext& context, const CommandArgs& args) {
               return submit_fillin_copy_only(context.db(), fillin, args);
             })});
  table.add({"cancel_fillin", Mode::Sync, {StateParam::App}, {text("requestId")},
             Handler([&fillin](const CommandContext&, const CommandArgs& args) { return cancel_fillin(fillin, args); })});
}

}  // namespace mq::commands
