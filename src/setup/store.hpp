// Opening the store at start-up, and readying a store for use.
//
// init_database is setup's first step: it logs the path report, opens the
// store in the database folder and readies it. A store that cannot be
// opened (another process holds its folder, say) ends the process: three
// error lines, then the panic "Failed to initialize database: <error>".
//
// Readying a store: the settings are loaded (the account type; "local" when
// they cannot be read), the account type becomes the store's user id, and
// that account's root group is made when it is missing. reset_app readies the
// fresh store it opens the same way.
//
// Thread-safety: call from one thread at a time per store folder.
#pragma once

#include <memory>
#include <string>

#include "db/database.hpp"

namespace mq::setup {

std::shared_ptr<db::Database> init_database();

// Opens the store in `folder` and readies it, with setup's log lines.
db::DbResult<std::shared_ptr<db::Database>> open_store(const std::string& folder);

}  // namespace mq::setup
