/*
 * Each search reads its arguments first and then asks the store handle, whose result or error
 * `reply` turns into the command's answer.
 */
#include "commands/snippet_search.hpp"

#include <string>

#include "records/library.hpp"

namespace mq::commands {

CommandResult search_snippets(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto keyword, records::arg<std::string>(args, "search_snippets", "keyword"));
  // Takes the whole argument set rather than one named value, because it also has to tell a
  // missing filter from a malformed one.
  MQ_TRY(auto filter, records::deserialize_search_filter(args));
  return reply(db.search_snippets(keyword, filter));
}

CommandResult search_files(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto keyword, records::arg<std::string>(args, "search_files", "keyword"));
  return reply(db.search_files(keyword));
}

}  // namespace mq::commands
