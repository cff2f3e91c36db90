// The snippet-file commands: thin wrappers that read their arguments, call
// one file operation of the store handle and reply with its result as JSON,
// or with the DbError display text.
//
//   create_file               {snippetKey, file: FileInput}        -> File
//   update_file               {key, file: File}                    -> null
//   get_files                 {}                                   -> [File]
//   get_files_by_snippet      {fileKeys: [string]}                 -> [File]
//   reorder_snippet_files     {snippetKey, fileKeys: [string]}     -> null
//   delete_file_from_snippet  {snippetKey, fileKey}                -> null
// Texts are required strings (null is refused); see db/file.hpp for what
// each operation does.
//
// Thread-safety: as the store handle's operations.
#pragma once

#include "commands/command.hpp"
#include "db/database.hpp"
#include "records/command_args.hpp"

namespace mq::commands {

CommandResult create_file(db::Database& db, const records::CommandArgs& args);
CommandResult update_file(db::Database& db, const records::CommandArgs& args);
CommandResult get_files(db::Database& db, const records::CommandArgs& args);
CommandResult get_files_by_snippet(db::Database& db, const records::CommandArgs& args);
CommandResult reorder_snippet_files(db::Database& db, const records::CommandArgs& args);
CommandResult delete_file_from_snippet(db::Database& db, const records::CommandArgs& args);

}  // namespace mq::commands
