// The gist sync commands: the account check and query of the settings page,
// and the push, pull and full sync (the front door of sync/cloud.hpp).
//
//   command                mode   arguments  result
//   test_cloud_connection  async  db         true; false when the token is refused (401)
//   get_cloud_user         async  db         {"login", "email", "avatar_url"} (absent: null)
//   cloud_push             async  db         CloudSyncReport of the push
//   cloud_pull             async  db         CloudSyncReport of the pull
//   cloud_sync             async  db         CloudSyncReport of the full sync
//
// Every failure is answered with the SyncError's text. None writes a sync
// log entry or emits an event.
//
// Thread-safety: as sync/cloud.hpp (one gist operation at a time).
#pragma once

#include "commands/command.hpp"
#include "db/database.hpp"
#include "records/command_args.hpp"
#include "sync/gist_api.hpp"

namespace mq::commands {

CommandResult test_cloud_connection(db::Database& db, const sync::Endpoints& endpoints, const records::CommandArgs& args);
CommandResult get_cloud_user(db::Database& db, const sync::Endpoints& endpoints, const records::CommandArgs& args);
CommandResult cloud_push(db::Database& db, const sync::Endpoints& endpoints, const records::CommandArgs& args);
CommandResult cloud_pull(db::Database& db, const sync::Endpoints& endpoints, const records::CommandArgs& args);
CommandResult cloud_sync(db::Database& db, const sync::Endpoints& endpoints, const records::CommandArgs& args);

}  // namespace mq::commands
