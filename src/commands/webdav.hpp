// The WebDAV backup commands: thin front doors over sync/webdav_backup.hpp.
// Each logs "[Command] <name>" (target mirabelquill_lib::commands::sync),
// runs one operation and answers its JSON result or its error's text.
//
//   command                  mode   arguments         result
//   get_local_dir            sync   none              the data folder (text)
//   test_webdav_connection   async  db                true
//   get_remote_metadata      async  db                SyncMetadata or null
//   upload_backup            async  db                WebDavSyncResult
//   download_backup          async  db                WebDavSyncResult
//   delete_remote_backup     async  db                null
//   resolve_webdav_conflict  async  db, resolution    WebDavSyncResult
//   start_sync               async  db                WebDavSyncResult (the smart sync)
//
// `resolution` is "keepLocal", "keepRemote" or "merge"; anything else is
// refused with the invalid-args text before anything is logged. A restore
// saves the library it replaces under <application data>/backups first.
//
// Thread-safety: as the operations (one WebDAV operation at a time).
#pragma once

#include "commands/command.hpp"
#include "db/database.hpp"
#include "records/command_args.hpp"

namespace mq::commands {

CommandResult get_local_dir(const records::CommandArgs& args);
CommandResult test_webdav_connection(db::Database& db, const records::CommandArgs& args);
CommandResult get_remote_metadata(db::Database& db, const records::CommandArgs& args);
CommandResult upload_backup(db::Database& db, const records::CommandArgs& args);
CommandResult download_backup(db::Database& db, const records::CommandArgs& args);
CommandResult delete_remote_backup(db::Database& db, const records::CommandArgs& args);
CommandResult resolve_webdav_conflict(db::Database& db, const records::CommandArgs& args);
CommandResult start_sync(db::Database& db, const records::CommandArgs& args);

}  // namespace mq::commands
