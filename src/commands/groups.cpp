/*
 * Maps the group commands onto the store: read the arguments, make one store call, reply with its
 * result. Setters of a single text member share a template that receives the store method as a
 * member pointer, while those taking a record or a bool read their arguments themselves. A failed
 * argument read returns before the store is called.
 */
#include "commands/groups.hpp"

#include <string>
#include <vector>

#include "db/groups.hpp"
#include "records/library.hpp"

namespace mq::commands {
namespace {

using records::arg;

// The commands that set one text member of a group.
template <class Update>
CommandResult update_text(db::Database& db, const records::CommandArgs& args, std::string_view command,
                          std::string_view member, Update update) {
  // The key is read before the value, so when both are bad the error is about the key.
  MQ_TRY(auto key, arg<std::string>(args, command, "key"));
  MQ_TRY(auto value, arg<std::string>(args, command, member));
  // The parentheses around db.*update are required, because a call binds tighter than the .*
  // operator.
  return reply((db.*update)(key, std::move(value)));
}

}  // namespace

CommandResult get_groups(db::Database& db, const records::CommandArgs&) { return reply(db::get_groups(db)); }

CommandResult create_group(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto title, arg<std::string>(args, "create_group", "title"));
  // Required like the title, so a call without superKey fails and creates nothing.
  MQ_TRY(auto super_key, arg<std::string>(args, "create_group", "superKey"));
  return reply(db.create_group(title, super_key));
}

CommandResult move_group(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto key, arg<std::string>(args, "move_group", "key"));
  MQ_TRY(auto target, arg<std::string>(args, "move_group", "targetGroupKey"));
  return reply(db.move_group(key, target));
}

CommandResult delete_group(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto key, arg<std::string>(args, "delete_group", "key"));
  return reply(db.delete_group(key));
}

CommandResult update_group_title(db::Database& db, const records::CommandArgs& args) {
  // The member string and the method pointer must name the same member. With "title" here, {key:
  // "a", title: "b"} ends up as update_group_title("a", "b"); the compiler would also accept a
  // pointer to another text setter.
  return update_text(db, args, "update_group_title", "title", &db::Database::update_group_title);
}

CommandResult update_group_prefix(db::Database& db, const records::CommandArgs& args) {
  return update_text(db, args, "update_group_prefix", "prefix", &db::Database::update_group_prefix);
}

CommandResult update_group_description(db::Database& db, const records::CommandArgs& args) {
  return update_text(db, args, "update_group_description", "description", &db::Database::update_group_description);
}

CommandResult update_group_expand_in(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto key, arg<std::string>(args, "update_group_expand_in", "key"));
  // ExpandIn is a record with its own parser, so this command cannot go through update_text, which
  // handles plain strings. Compare expandWhen below, which is a text.
  MQ_TRY(auto expand_in, records::ExpandIn::from_command_arg(args));
  return reply(db.update_group_expand_in(key, std::move(expand_in)));
}

CommandResult update_group_expand_when(db::Database& db, const records::CommandArgs& args) {
  return update_text(db, args, "update_group_expand_when", "expandWhen", &db::Database::update_group_expand_when);
}

CommandResult update_group_sync_enabled(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto key, arg<std::string>(args, "update_group_sync_enabled", "key"));
  // Read as a bool, so the key and the flag are fetched here and not by the text helper.
  MQ_TRY(auto enabled, arg<bool>(args, "update_group_sync_enabled", "syncEnabled"));
  return reply(db.update_group_sync_enabled(key, enabled));
}

CommandResult reorder_group_children(db::Database& db, const records::CommandArgs& args) {
  // The argument is called groupKey here, where the update commands use key.
  MQ_TRY(auto key, arg<std::string>(args, "reorder_group_children", "groupKey"));
  MQ_TRY(auto children, arg<std::vector<std::string>>(args, "reorder_group_children", "childrenKeys"));
  return reply(db.reorder_group_children(key, std::move(children)));
}

// Reads no arguments and asks for no confirmation: calling the command is enough to start the
// deletion.
CommandResult delete_all_data(db::Database& db, const records::CommandArgs&) {
  return reply(db::delete_all_data(db));
}

}  // namespace mq::commands
