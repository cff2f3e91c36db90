/*
 * Turns the clipboard commands into calls on the database and their results into JSON text. Each
 * command that takes arguments reads them first, and one that cannot be read ends the command
 * before the database is called. Missing optional arguments get their defaults here, except where
 * the database is meant to see that they were absent. Only changing the configuration also sends
 * an event, after the save.
 */
#include "commands/clipboard.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "clipboard/clipboard_history.hpp"
#include "records/clipboard.hpp"
#include "records/kit.hpp"

namespace mq::commands {
namespace {

using records::ClipboardGroup;
using records::arg;
using records::optional_arg;

// "text", "image" and "files" exactly; anything else is no group filter.
std::optional<ClipboardGroup> group_filter(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  // The names come from db::group_name, so the spelling accepted here follows the database's. A
  // new group must be added to this list too; otherwise its name falls through and the caller gets
  // unfiltered results instead of an error.
  for (ClipboardGroup group : {ClipboardGroup::Text, ClipboardGroup::Image, ClipboardGroup::Files}) {
    if (*name == db::group_name(group)) return group;
  }
  return std::nullopt;
}

}  // namespace

// With no arguments this asks for the first 100 items of all groups, favourites or not. The
// defaults replace only missing values: an explicit limit of 0 is passed on as 0. For a third page
// of 100, the caller sends offset 200.
CommandResult get_clipboard_history(db::Database& db, const records::CommandArgs& args) {
  constexpr std::string_view kCommand = "get_clipboard_history";
  MQ_TRY(auto limit, optional_arg<std::uint64_t>(args, kCommand, "limit"));
  MQ_TRY(auto offset, optional_arg<std::uint64_t>(args, kCommand, "offset"));
  MQ_TRY(auto group, optional_arg<std::string>(args, kCommand, "group"));
  MQ_TRY(auto favorites_only, optional_arg<bool>(args, kCommand, "favoritesOnly"));
  return records::write_json(db.get_clipboard_history(limit.value_or(100), offset.value_or(0), group_filter(group),
                                                      favorites_only.value_or(false)));
}

// The query is required, and the default page is 50 items, not the 100 of the plain history. There
// is no group or favourites filter here.
CommandResult search_clipboard_history(db::Database& db, const records::CommandArgs& args) {
  constexpr std::string_view kCommand = "search_clipboard_history";
  MQ_TRY(auto query, arg<std::string>(args, kCommand, "query"));
  MQ_TRY(auto limit, optional_arg<std::uint64_t>(args, kCommand, "limit"));
  MQ_TRY(auto offset, optional_arg<std::uint64_t>(args, kCommand, "offset"));
  return records::write_json(db.search_clipboard_history(query, limit.value_or(50), offset.value_or(0)));
}

// Uses the same group and favourites rules as get_clipboard_history, so a count and a list given
// the same filters agree on them. The query is passed on as an optional, which keeps a missing one
// distinct from an empty one.
CommandResult get_clipboard_count(db::Database& db, const records::CommandArgs& args) {
  constexpr std::string_view kCommand = "get_clipboard_count";
  MQ_TRY(auto group, optional_arg<std::string>(args, kCommand, "group"));
  MQ_TRY(auto favorites_only, optional_arg<bool>(args, kCommand, "favoritesOnly"));
  MQ_TRY(auto query, optional_arg<std::string>(args, kCommand, "query"));
  return records::write_json(db.get_clipboard_count(group_filter(group), favorites_only.value_or(false), query));
}

CommandResult find_duplicate_clipboard(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto value, arg<std::string>(args, "find_duplicate_clipboard", "value"));
  return reply(db.find_duplicate_clipboard(value));
}

CommandResult insert_clipboard_item(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto item, records::ClipboardItem::from_command_arg(args));
  return reply(db.insert_clipboard_item(std::move(item)));
}

CommandResult update_clipboard_item(db::Database& db, const records::CommandArgs& args) {
  constexpr std::string_view kCommand = "update_clipboard_item";
  MQ_TRY(auto id, arg<std::string>(args, kCommand, "id"));
  // These fields stay optional so that the database can tell "not sent" from a real value:
  // favorite false arrives as a set value, and so does an empty note.
  db::ClipboardUpdate update;
  MQ_TRY(update.favorite, optional_arg<bool>(args, kCommand, "favorite"));
  MQ_TRY(update.note, optional_arg<std::string>(args, kCommand, "note"));
  MQ_TRY(auto update_time, optional_arg<bool>(args, kCommand, "updateTime"));
  MQ_TRY(update.value, optional_arg<std::string>(args, kCommand, "value"));
  MQ_TRY(update.search, optional_arg<std::string>(args, kCommand, "search"));
  // The one field without an unset state: leaving updateTime out is the same as sending false.
  update.update_time = update_time.value_or(false);
  return reply(db.update_clipboard_item(id, std::move(update)));
}

CommandResult delete_clipboard_item(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto id, arg<std::string>(args, "delete_clipboard_item", "id"));
  return reply(db.delete_clipboard_item(id));
}

CommandResult clear_clipboard_history(db::Database& db, const records::CommandArgs&) {
  return reply(db.clear_clipboard_history());
}

CommandResult cleanup_clipboard_history(db::Database& db, const records::CommandArgs& args) {
  constexpr std::string_view kCommand = "cleanup_clipboard_history";
  MQ_TRY(auto max_count, optional_arg<std::uint32_t>(args, kCommand, "maxCount"));
  MQ_TRY(auto max_days, optional_arg<std::uint32_t>(args, kCommand, "maxDays"));
  // A missing limit becomes 0, so the database cannot tell it from a 0 that was sent. A call with
  // only maxDays 30 passes 0 and 30.
  return reply(db.cleanup_clipboard_history(max_count.value_or(0), max_days.value_or(0)));
}

CommandResult get_clipboard_config(db::Database& db, const records::CommandArgs&) {
  return reply(db.get_clipboard_config());
}

CommandResult set_clipboard_config(db::Database& db, shell::EventSink& events, const records::CommandArgs& args) {
  MQ_TRY(auto config, records::ClipboardConfig::from_command_arg(args));
  // Must come before the event: a failed save returns here, so listeners are not told of a
  // configuration that was not stored.
  MQ_TRY_VOID(db.save_clipboard_config(config));
  // The payload is built from the configuration just saved, without reading it back.
  events.emit("clipboard-config-updated", db::clipboard_config_response(config));
  // The reply is JSON text, so this is the literal null and not an empty string.
  return std::string("null");
}

}  // namespace mq::commands
