// The application core's rows.
#include "commands/app.hpp"
#include "commands/table.hpp"

namespace mq::commands {

// Adds one row for each command: its name, the mode it runs in, the states it needs, its arguments
// and its handler. The handlers run long after this function has returned and hold references to
// the services, which must therefore outlive the table.
void register_app_commands(lib::CommandTable& table, CommandServices& services) {
  using lib::CommandContext;
  using lib::Handler;
  using lib::Mode;
  using lib::StateParam;
  using records::CommandArgs;
  using namespace lib::args;

  table.add({"get_path_info", Mode::Sync, {}, {}, Handler([](const CommandContext&, const CommandArgs&) {
               return get_path_info();
             })});
  table.add({"write_frontend_error", Mode::Sync, {}, {text("error")},
             Handler([](const CommandContext&, const CommandArgs& args) { return write_frontend_error(args); })});
  // The capture binds the one service the handler uses, under a short name, and not the whole
  // bundle.
  table.add({"open_local_dir", Mode::Sync, {}, {}, Handler([&files = services.file_manager](const CommandContext&,
                                                                                            const CommandArgs&) {
               return open_local_dir(files);
             })});
  table.add({"get_system_theme", Mode::Sync, {}, {},
             Handler([&theme = services.theme](const CommandContext&, const CommandArgs&) {
               return get_system_theme(theme);
             })});
  // The argument names are written twice, here and where save_file_dialog reads them; a rename has
  // to change both.
  table.add({"save_file_dialog", Mode::Sync, {},
             {text("defaultName"), text("content"), text("filterName"), text_list("extensions")},
             Handler([&dialog = services.save_dialog](const CommandContext&, const CommandArgs& args) {
               return save_file_dialog(dialog, args);
             })});
  // Waiting for the store's users and deleting it is slow: off the main
  // thread, so that the windows and the commands that hold the store while
  // they wait for the main thread go on.
  table.add({"reset_app", Mode::Async, {}, {}, Handler([&state = services.state](const CommandContext&, const CommandArgs&) {
               return reset_app(state.db);
             })});
  table.add({"get_machine_id", Mode::Sync, {}, {}, Handler([](const CommandContext&, const CommandArgs&) {
               return get_machine_id();
             })});
  table.add({"get_cpu_arch", Mode::Sync, {}, {}, Handler([](const CommandContext&, const CommandArgs&) {
               return get_cpu_arch();
             })});
  // Naming Db here is what makes context.db() available to the handler, and it is the part of the
  // command that can fail.
  table.add({"health_check", Mode::Sync, {StateParam::Db}, {},
             Handler([](const CommandContext& context, const CommandArgs&) { return health_check(context.db()); })});
  table.add({"get_setup_status", Mode::Sync, {}, {},
             Handler([&state = services.state](const CommandContext&, const CommandArgs&) {
               return get_setup_status(state);
             })});
  // Takes the state as mutable, since reading the notice also removes it.
  table.add({"take_store_notice", Mode::Sync, {}, {},
             Handler([&state = services.state](const CommandContext&, const CommandArgs&) {
               return take_store_notice(state);
             })});
  // Capturing this local reference by reference is sound: the lambdas refer to the Toasts object
  // itself, not to the local name, which ends with this function.
  toast::Toasts& toasts = services.toasts;
  // A deferred handler returns no result; it answers through `reply`, which show takes over
  // together with the action.
  table.add({"show_toast", Mode::Async, {StateParam::App}, {text("action")},
             lib::DeferredHandler([&toasts](const CommandContext& context, const CommandArgs& args, lib::Reply reply) {
               auto action = records::arg<std::string>(args, "show_toast", "action");
               // The error has to go through `reply` as well, or the caller would get no answer.
               if (!action) return reply(base::unexpected(std::move(action).error()));
               toasts.show(context.app(), std::move(action).value(), std::move(reply));
             })});
  table.add({"close_toast", Mode::Sync, {StateParam::App}, {}, Handler([&toasts](const CommandContext&, const CommandArgs&) {
               toasts.close();
               return lib::CommandResult(std::string("null"));
             })});
  table.add({"finish_toast", Mode::Sync, {StateParam::App}, {},
             Handler([&toasts](const CommandContext&, const CommandArgs&) {
               toasts.finish();
               return lib::CommandResult(std::string("null"));
             })});
  table.add({"get_toast_state", Mode::Sync, {}, {}, Handler([&toasts](const CommandContext&, const CommandArgs&) {
               const auto state = toasts.state();
               // Null stands for no toast state to report.
               return lib::CommandResult(state ? records::write_json(*state) : std::string("null"));
             })});
  table.add({"is_paddle_ocr_supported", Mode::Sync, {}, {}, Handler([](const CommandContext&, const CommandArgs&) {
               return is_paddle_ocr_supported();
             })});
}

}  // namespace mq::commands
