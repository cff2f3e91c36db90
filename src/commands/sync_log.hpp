// The sync history commands: what the main window's history dialog reads and
// clears (the store's sync log, db/sync_log.hpp).
//
//   command          mode  arguments                    result
//   add_sync_log     sync  db, action, status, message,  the stored SyncLog (new id,
//                          details (optional)           timestamp now); the log keeps
//                                                        the newest 100
//   get_sync_logs    sync  db, limit (optional u64: 50)  the newest `limit` SyncLog entries,
//                                                        newest first; 0 gives []
//   clear_sync_logs  sync  db                           null
//
// A store failure is answered with the DbError's text. Entries that do not
// read back are left out by the store and never fail the call.
//
// Thread-safety: as the store handle.
#pragma once

#include <cstdint>

#include "commands/command.hpp"
#include "db/database.hpp"
#include "records/command_args.hpp"

namespace mq::commands {

inline constexpr std::uint64_t kDefaultSyncLogLimit = 50;

CommandResult add_sync_log(db::Database& db, const records::CommandArgs& args);
CommandResult get_sync_logs(db::Database& db, const records::CommandArgs& args);
CommandResult clear_sync_logs(db::Database& db, const records::CommandArgs& args);

}  // namespace mq::commands
