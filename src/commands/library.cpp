/*
 * Turns named string arguments into calls on the store and the results into command answers.
 * MQ_TRY leaves a function on a bad argument before the store is touched, and reply converts the
 * store's result; db_delete alone works on the store beneath the database handle and therefore
 * builds its own answer.
 */
#include "commands/library.hpp"

#include <optional>
#include <string>

#include "db/library_reads.hpp"

namespace mq::commands {

CommandResult db_get(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto key, records::arg<std::string>(args, "db_get", "key"));
  return reply(db.get_raw(key));
}

CommandResult db_put(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto key, records::arg<std::string>(args, "db_put", "key"));
  // Both arguments are read before the write, so a missing value leaves the stored one as it was.
  MQ_TRY(auto value, records::arg<std::string>(args, "db_put", "value"));
  return reply(db.put_raw(key, value));
}

CommandResult db_delete(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto key, records::arg<std::string>(args, "db_delete", "key"));
  auto removed = db.store().remove(key);
  // The lower store has its own error type; wrapping it in DbError gives the display text of the
  // other commands.
  if (!removed) return base::unexpected(records::DbError(std::move(removed).error()).to_string());
  // This is the JSON text null, not an empty answer.
  return std::string("null");
}

CommandResult get_group(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto key, records::arg<std::string>(args, "get_group", "key"));
  return reply(db.get_group(key));
}

CommandResult get_root_group(db::Database& db, const records::CommandArgs&) { return reply(db::get_root_group(db)); }

CommandResult create_root_group(db::Database& db, const records::CommandArgs&) {
  return reply(db::create_root_group(db));
}

CommandResult get_snippet(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto key, records::arg<std::string>(args, "get_snippet", "key"));
  return reply(db.get_snippet(key));
}

CommandResult get_file(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto key, records::arg<std::string>(args, "get_file", "key"));
  return reply(db.get_file(key));
}

}  // namespace mq::commands
