/*
 * Each command reads its text arguments one by one, and the first that fails to read ends the call
 * before the store is touched. The store's result then goes through `reply`, so success and
 * failure take the same path out. No state is kept between calls.
 */
#include "commands/snippets.hpp"

#include <string>

#include "db/snippets.hpp"

namespace mq::commands {

using records::arg;

CommandResult get_snippets(db::Database& db, const records::CommandArgs&) { return reply(db::get_snippets(db)); }

CommandResult create_snippet(db::Database& db, const records::CommandArgs& args) {
  // The raw snippet stays text here and is handed to the store unparsed, so a malformed one passes
  // this line.
  MQ_TRY(auto raw, arg<std::string>(args, "create_snippet", "rawSnippet"));
  MQ_TRY(auto group, arg<std::string>(args, "create_snippet", "groupId"));
  return reply(db.create_snippet(raw, group));
}

CommandResult copy_snippet(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto key, arg<std::string>(args, "copy_snippet", "key"));
  return reply(db.copy_snippet(key));
}

CommandResult move_snippet(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto key, arg<std::string>(args, "move_snippet", "key"));
  // Both keys are read before the move starts, so a missing target leaves the snippet where it
  // was.
  MQ_TRY(auto target, arg<std::string>(args, "move_snippet", "targetGroupKey"));
  return reply(db.move_snippet(key, target));
}

CommandResult update_snippet_description(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto key, arg<std::string>(args, "update_snippet_description", "key"));
  MQ_TRY(auto description, arg<std::string>(args, "update_snippet_description", "description"));
  // The description is moved because this is its last use.
  return reply(db.update_snippet_description(key, std::move(description)));
}

CommandResult delete_snippet(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto key, arg<std::string>(args, "delete_snippet", "key"));
  return reply(db.delete_snippet(key));
}

}  // namespace mq::commands
