// The update rows: checking, downloading and installing a newer release, the
// running version and the restart.
#include "commands/table.hpp"
#include "commands/updater.hpp"
#include "lib/app_handle.hpp"

namespace mq::commands {

void register_update_commands(lib::CommandTable& table, UpdateServices& updates) {
  using lib::CommandContext;
  using lib::Handler;
  using lib::Mode;
  using lib::StateParam;
  using records::CommandArgs;

  table.add({"check_for_update", Mode::Async, {StateParam::App}, {},
             Handler([&updates](const CommandContext&, const CommandArgs&) {
               return check_for_update(updates.make_updater);
             })});
  table.add({"download_update", Mode::Async, {StateParam::App}, {},
             Handler([&updates](const CommandContext& context, const CommandArgs&) {
               return download_update(updates.make_updater, context.app().events);
             })});
  table.add({"download_and_install_update", Mode::Async, {StateParam::App}, {},
             Handler([&updates](const CommandContext& context, const CommandArgs&) {
               return download_and_install_update(updates.make_updater, context.app().events);
             })});
  table.add({"get_current_version", Mode::Sync, {StateParam::App}, {},
             Handler([&updates](const CommandContext&, const CommandArgs&) {
               return get_current_version(updates.version);
             })});
  // A restart that works ends this process before the call is answered;
  // only a failure to start the new one is.
  table.add({"restart_app", Mode::Sync, {StateParam::App}, {},
             lib::DeferredHandler([&updates](const CommandContext&, const CommandArgs&, lib::Reply reply) {
               restart_app([&] {
                 if (auto restarted = updates.restart(); !restarted) reply(base::unexpected(restarted.error()));
               });
             })});
}

}  // namespace mq::commands
