// The snippet library's search commands, for the search window.
//
//   search_snippets  {keyword: string, filter?: SearchFilter | null}
//                    -> [Snippet], each with its live file list
//   search_files     {keyword: string} -> [File]
// A filter that does not read (wrong member types) is refused with the
// argument error text before anything is searched; left out or null, the
// search has no filter (all texts, case-sensitive). See db/search.hpp for
// what each search matches.
//
// Thread-safety: as the store handle's operations.
#pragma once

#include "commands/command.hpp"
#include "db/database.hpp"
#include "records/command_args.hpp"

namespace mq::commands {

CommandResult search_snippets(db::Database& db, const records::CommandArgs& args);
CommandResult search_files(db::Database& db, const records::CommandArgs& args);

}  // namespace mq::commands
