// The trigger-list commands: the list the expansion engine matches typed
// text against, as the front end sees it.
//
//   get_triggers    {}  -> [TriggerEntry], the current list (never fails)
//   reset_triggers  {}  -> [TriggerEntry], the list rebuilt from the current
//                          account's tree; on failure the DbError text, and
//                          the list in force stays
// Each entry is a file's members with its group's key, prefix, expandIn and
// expandWhen and the abbreviation to type (abbrPrefix); see db/trigger.hpp.
//
// Thread-safety: as the store handle's operations.
#pragma once

#include "commands/command.hpp"
#include "db/database.hpp"
#include "records/command_args.hpp"

namespace mq::commands {

CommandResult get_triggers(db::Database& db, const records::CommandArgs& args);
CommandResult reset_triggers(db::Database& db, const records::CommandArgs& args);

}  // namespace mq::commands
