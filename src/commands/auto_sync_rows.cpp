// The automatic sync's rows.
#include "commands/auto_sync.hpp"
#include "commands/table.hpp"

namespace mq::commands {

// The endpoints are copied into the restart handler, while `state` is held by reference and must
// outlive the table.
void register_auto_sync_commands(lib::CommandTable& table, lib::SharedState& state, sync::Endpoints endpoints) {
  using lib::CommandContext;
  using lib::Handler;
  using lib::Mode;
  using lib::StateParam;
  using records::CommandArgs;

  table.add({"restart_auto_sync", Mode::Async, {StateParam::App, StateParam::Db, StateParam::State}, {},
             lib::DeferredHandler([&state, endpoints](const CommandContext& context, const CommandArgs&,
                                                      lib::Reply reply) {
               // The environment is built anew at each call from the calling app. The store goes
               // along as its holder, state.db, because the start happens after the pause, when
               // this context may be gone.
               restart_auto_sync(sync::program_environment(context.app(), endpoints), state.db,
                                 context.auto_sync(), std::move(reply));
             })});
  table.add({"get_auto_sync_status", Mode::Sync, {StateParam::State}, {},
             Handler([](const CommandContext& context, const CommandArgs&) {
               return get_auto_sync_status(context.auto_sync());
             })});
  // Needs no state, so a change can be recorded even while no store is registered.
  table.add({"notify_data_change", Mode::Sync, {}, {},
             Handler([](const CommandContext&, const CommandArgs&) { return notify_data_change(); })});
}

}  // namespace mq::commands
