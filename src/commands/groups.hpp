// The group commands: thin wrappers that read their arguments, call one
// group operation of the store handle and reply with its result as JSON, or
// with the DbError display text.
//
//   get_groups                {}                                   -> [Group]
//   create_group              {title, superKey}                    -> Group
//   move_group                {key, targetGroupKey}                -> Group | null
//   delete_group              {key}                                -> null
//   update_group_title        {key, title}                         -> Group | null
//   update_group_prefix       {key, prefix}                        -> Group | null
//   update_group_description  {key, description}                   -> Group | null
//   update_group_expand_in    {key, expandIn: ExpandIn}            -> Group | null
//   update_group_expand_when  {key, expandWhen}                    -> Group | null
//   update_group_sync_enabled {key, syncEnabled: bool}             -> Group | null
//   reorder_group_children    {groupKey, childrenKeys: [string]}   -> null
//   delete_all_data           {}                                   -> null
// Texts are required strings (null is refused); see db/groups.hpp for what
// each operation does.
//
// Thread-safety: as the store handle's operations.
#pragma once

#include "commands/command.hpp"
#include "db/database.hpp"
#include "records/command_args.hpp"

namespace mq::commands {

CommandResult get_groups(db::Database& db, const records::CommandArgs& args);
CommandResult create_group(db::Database& db, const records::CommandArgs& args);
CommandResult move_group(db::Database& db, const records::CommandArgs& args);
CommandResult delete_group(db::Database& db, const records::CommandArgs& args);
CommandResult update_group_title(db::Database& db, const records::CommandArgs& args);
CommandResult update_group_prefix(db::Database& db, const records::CommandArgs& args);
CommandResult update_group_description(db::Database& db, const records::CommandArgs& args);
CommandResult update_group_expand_in(db::Database& db, const records::CommandArgs& args);
CommandResult update_group_expand_when(db::Database& db, const records::CommandArgs& args);
CommandResult update_group_sync_enabled(db::Database& db, const records::CommandArgs& args);
CommandResult reorder_group_children(db::Database& db, const records::CommandArgs& args);
CommandResult delete_all_data(db::Database& db, const records::CommandArgs& args);

}  // namespace mq::commands
