/*
 * Turns JSON arguments into typed values and hands them to the store, one operation for each
 * command. Arguments are read first, so a bad one ends the command before the store is touched.
 * The store's result or error then goes through reply, which forms the command's answer.
 */
#include "commands/files.hpp"

#include <string>
#include <vector>

#include "db/file.hpp"
#include "records/library.hpp"

namespace mq::commands {

using records::arg;

CommandResult create_file(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto snippet_key, arg<std::string>(args, "create_file", "snippetKey"));
  // The file record is parsed from the whole argument object, so the command passes args and no
  // member name.
  MQ_TRY(auto file, records::FileInput::from_command_arg(args));
  return reply(db.create_file(snippet_key, file));
}

CommandResult update_file(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto key, arg<std::string>(args, "update_file", "key"));
  MQ_TRY(auto file, records::File::from_command_arg(args));
  return reply(db.update_file(key, file));
}

CommandResult get_files(db::Database& db, const records::CommandArgs&) { return reply(db::get_files(db)); }

CommandResult get_files_by_snippet(db::Database& db, const records::CommandArgs& args) {
  // Despite the command's name, the selection is by file keys; no snippet key is read.
  MQ_TRY(auto keys, arg<std::vector<std::string>>(args, "get_files_by_snippet", "fileKeys"));
  return reply(db.get_files_by_keys(keys));
}

CommandResult reorder_snippet_files(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto snippet_key, arg<std::string>(args, "reorder_snippet_files", "snippetKey"));
  MQ_TRY(auto keys, arg<std::vector<std::string>>(args, "reorder_snippet_files", "fileKeys"));
  // The key list is moved, so it must not be used after this call.
  return reply(db.reorder_snippet_files(snippet_key, std::move(keys)));
}

CommandResult delete_file_from_snippet(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto snippet_key, arg<std::string>(args, "delete_file_from_snippet", "snippetKey"));
  MQ_TRY(auto file_key, arg<std::string>(args, "delete_file_from_snippet", "fileKey"));
  return reply(db.delete_file_from_snippet(snippet_key, file_key));
}

}  // namespace mq::commands
