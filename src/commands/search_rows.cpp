// The search and clipboard windows' rows. The search window's run on the
// main thread, which run_and_toggle_search_window holds for up to 1000 ms
// while the focus goes back; the clipboard window's pause and paste on the
// runtime.
#include "commands/table.hpp"

namespace mq::commands {

// Adds seven rows. The handlers hold references to two parts of `services`, not copies, so a row
// added here needs nothing passed in at call time beyond its arguments and declared state.
void register_search_commands(lib::CommandTable& table, ExpansionCommandServices& services) {
  using lib::CommandContext;
  using lib::Handler;
  using lib::Mode;
  using lib::StateParam;
  using records::CommandArgs;
  using namespace lib::args;
  // The lambdas capture this local by reference, which binds them to the object inside `services`
  // rather than to the local name. They therefore stay valid after this function returns, for as
  // long as `services` itself lives.
  SearchCommandServices& search = services.search;
  ClipboardWindowServices& clipboard = services.clipboard_window;

  table.add({"toggle_search_window", Mode::Sync, {StateParam::App}, {},
             Handler([&search](const CommandContext&, const CommandArgs& args) {
               return toggle_search_window(search, args);
             })});
  // The handler passes the whole argument set on, so the name declared here has to match the one
  // that set_search_window_height reads.
  table.add({"set_search_window_height", Mode::Sync, {StateParam::App}, {u64("resultCount")},
             Handler([&search](const CommandContext&, const CommandArgs& args) {
               return set_search_window_height(search, args);
             })});
  // Db is declared because the handler calls context.db(); a row's state list and what its handler
  // takes from the context have to change together.
  table.add({"run_and_toggle_search_window", Mode::Sync, {StateParam::App, StateParam::Db}, {text("fileKey")},
             Handler([&search](const CommandContext& context, const CommandArgs& args) {
               return run_and_toggle_search_window(context.db(), search, args);
             })});
  table.add({"run_copy_only", Mode::Sync, {StateParam::App, StateParam::Db}, {text("fileKey")},
             Handler([&search](const CommandContext& context, const CommandArgs& args) {
               return run_copy_only(context.db(), search, args);
             })});

  table.add({"run_and_toggle_clipboard_window", Mode::Async, {StateParam::App}, {},
             Handler([&clipboard](const CommandContext&, const CommandArgs& args) {
               return run_and_toggle_clipboard_window(clipboard, args);
             })});
  table.add({"hide_clipboard_window", Mode::Async, {StateParam::App, StateParam::Db}, {},
             Handler([&clipboard](const CommandContext&, const CommandArgs& args) {
               return hide_clipboard_window(clipboard, args);
             })});
  // Declares no state at all: the handler works from the captured clipboard services and leaves
  // the context untouched.
  table.add({"paste_clipboard", Mode::Async, {}, {},
             Handler([&clipboard](const CommandContext&, const CommandArgs& args) {
               return paste_clipboard(clipboard, args);
             })});
}

}  // namespace mq::commands
