// The sync log: a short history of sync runs for the user to see, one
// SyncLog per run or event under "sync_log_" + a new UUID (the entry's `id`
// is that whole key), capped at the newest 100 entries. The operations are
// members of Database: add_sync_log, get_sync_logs, clear_sync_logs.
//
// Keys are random, so order comes from `timestamp` (Unix milliseconds):
// reading sorts newest first, entries of equal time in key order. Reading
// looks at no more than 200 keys; entries that do not read are left out
// (and so never trimmed). Adding an entry that makes the log longer than 100
// removes the oldest beyond the 100th and announces the change; clearing
// always announces it.
//
// Thread-safety: no lock guards the add-read-trim sequence; additions
// running at once each trim from their own reading.
#pragma once

#include <cstddef>

#include "db/database.hpp"

namespace mq::db {

inline constexpr std::size_t kSyncLogKept = 100;
inline constexpr std::size_t kSyncLogKeysRead = 200;

}  // namespace mq::db
