// The automatic sync's commands (sync/auto_sync.hpp).
//
//   command              mode   state            result
//   restart_auto_sync    async  app, db, state   null, after stopping the task,
//                                                100 ms and a start with the
//                                                current settings; never an error
//   get_auto_sync_status sync   state            whether a task runs (bool)
//   notify_data_change   sync   none             null; records a change now
//
// Thread-safety: as sync/auto_sync.hpp.
#pragma once

#include <chrono>

#include "commands/command.hpp"
#include "lib/command_table.hpp"
#include "lib/state.hpp"
#include "sync/auto_sync.hpp"

namespace mq::commands {

inline constexpr std::chrono::milliseconds kRestartPause{100};

// Replies once the new start has run.
void restart_auto_sync(const sync::AutoSyncEnvironment& env, lib::DbState& store, lib::AutoSyncState& state,
                       lib::Reply reply);
CommandResult get_auto_sync_status(const lib::AutoSyncState& state);
CommandResult notify_data_change();

}  // namespace mq::commands
