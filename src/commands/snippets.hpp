// The snippet commands: thin wrappers that read their arguments, call one
// snippet operation of the store handle and reply with its result as JSON,
// or with the DbError display text.
//
//   get_snippets                {}                                -> [Snippet]
//   create_snippet              {rawSnippet: RawSnippet JSON text, groupId}
//                                                                 -> Snippet
//   copy_snippet                {key}                             -> Snippet | null
//   move_snippet                {key, targetGroupKey}             -> Snippet | null
//   update_snippet_description  {key, description}                -> Snippet | null
//   delete_snippet              {key}                             -> null
// Texts are required strings (null is refused); see db/snippets.hpp for what
// each operation does.
//
// Thread-safety: as the store handle's operations.
#pragma once

#include "commands/command.hpp"
#include "db/database.hpp"
#include "records/command_args.hpp"

namespace mq::commands {

CommandResult get_snippets(db::Database& db, const records::CommandArgs& args);
CommandResult create_snippet(db::Database& db, const records::CommandArgs& args);
CommandResult copy_snippet(db::Database& db, const records::CommandArgs& args);
CommandResult move_snippet(db::Database& db, const records::CommandArgs& args);
CommandResult update_snippet_description(db::Database& db, const records::CommandArgs& args);
CommandResult delete_snippet(db::Database& db, const records::CommandArgs& args);

}  // namespace mq::commands
