// The library commands: thin wrappers that read their arguments, call one
// operation of the store handle and reply with its result as JSON, or with
// the DbError display text.
//
// Raw keys:
//   db_get     {key: string}                 -> the value as a JSON string, or null
//   db_put     {key: string, value: string}  -> null
//   db_delete  {key: string}                 -> null (an absent key is no error)
// db_put and db_delete announce nothing: no flush (the store's background
// flush makes them durable), no change notice, no trigger rebuild.
//
// Single records and the root group:
//   get_group          {key: string}  -> Group | null
//   get_root_group     {}             -> the current account's root Group | null
//   create_root_group  {}             -> the root's key (made when nothing is
//                                        stored under it; no change notice)
//   get_snippet        {key: string}  -> Snippet with its live file list | null
//   get_file           {key: string}  -> File | null
// A stored text that does not read as the record replies with the
// serialization error's text.
//
// Thread-safety: as the store handle's operations.
#pragma once

#include "commands/command.hpp"
#include "db/database.hpp"
#include "records/command_args.hpp"

namespace mq::commands {

CommandResult db_get(db::Database& db, const records::CommandArgs& args);
CommandResult db_put(db::Database& db, const records::CommandArgs& args);
CommandResult db_delete(db::Database& db, const records::CommandArgs& args);
CommandResult get_group(db::Database& db, const records::CommandArgs& args);
CommandResult get_root_group(db::Database& db, const records::CommandArgs& args);
CommandResult create_root_group(db::Database& db, const records::CommandArgs& args);
CommandResult get_snippet(db::Database& db, const records::CommandArgs& args);
CommandResult get_file(db::Database& db, const records::CommandArgs& args);

}  // namespace mq::commands
