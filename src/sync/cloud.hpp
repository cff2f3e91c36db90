// The gist operations of the signed-in cloud account: push (the library's
// pending changes up), pull (every gist of the account imported), full sync
// (push, then pull), and the account query behind the settings page.
//
// Each reads the settings afresh: `accountType` compared exactly ("github",
// "gitee"; "local" and anything else refused), and that account's token
// (absent or empty: "Sync not configured"). Each builds its own client and
// ends in one report or the first error that stopped it; per-snippet and
// per-gist failures are counted, never fatal.
//
// One gist operation runs at a time in the process: a push, pull or full
// sync holds a process-wide mutex for its whole run and later callers wait
// (two overlapping pushes would otherwise make two gists of one new
// snippet). The account query takes no part in it.
//
// The services' addresses come in as Endpoints (default_endpoints() in the
// program).
//
// Thread-safety: any thread; see the mutex above.
#pragma once

#include <cstdint>

#include "db/database.hpp"
#include "records/gist.hpp"
#include "records/sync.hpp"
#include "sync/gist_api.hpp"

namespace mq::sync {

// "Push completed: {} created, {} updated, {} deleted, {} failed".
SyncResult<records::CloudSyncReport> push_to_cloud(db::Database& db, const Endpoints& endpoints);
// "Pull completed: {} created, {} updated, {} failed".
SyncResult<records::CloudSyncReport> pull_from_cloud(db::Database& db, const Endpoints& endpoints);
// "Sync completed: ...": the two halves' counts added (deleted is the
// push's), stamped after the pull. The local account is refused before
// anything is logged; a failing push never pulls.
SyncResult<records::CloudSyncReport> full_sync(db::Database& db, const Endpoints& endpoints);

// The signed-in user of the current account.
SyncResult<records::GiteeUser> get_cloud_user_info(db::Database& db, const Endpoints& endpoints);

// A report of `action` over `stats`, stamped now; `message` already formatted.
records::CloudSyncReport make_report(std::string action, std::string message, const records::SyncStats& stats);

}  // namespace mq::sync
