/*
 * Restarts the automatic sync, tells whether it runs and passes on data changes; a restart stops
 * at once but starts and replies only after a pause.
 */
#include "commands/auto_sync.hpp"

#include "base/log.hpp"
#include "db/data_change.hpp"

namespace mq::commands {
namespace {

constexpr const char* kTarget = "mirabelquill_lib::commands::sync";

}  // namespace

void restart_auto_sync(const sync::AutoSyncEnvironment& env, lib::DbState& store, lib::AutoSyncState& state,
                       lib::Reply reply) {
  MQ_INFO(kTarget, "[Command] restart_auto_sync");
  sync::stop_auto_sync(state);
  // The callback outlives this call, so it owns copies of env and reply, while store and state
  // must outlive the pause.
  env.after(kRestartPause, [env, &store, &state, reply = std::move(reply)] {
    sync::start_auto_sync(env, store, state);
    reply(std::string("null"));
  });
}

CommandResult get_auto_sync_status(const lib::AutoSyncState& state) {
  return std::string(state.running.load() ? "true" : "false");
}

CommandResult notify_data_change() {
  db::notify_data_change();
  return std::string("null");
}

}  // namespace mq::commands
