// The clipboard history commands: the clipboard window pages, searches,
// counts, marks and deletes items; the front end's clipboard listener finds
// duplicates and inserts or moves items; the settings are read and written.
//
//   get_clipboard_history     {limit?: u64 = 100, offset?: u64 = 0, group?, favoritesOnly?: bool = false}
//                                                          -> [ClipboardItem], newest first
//   search_clipboard_history  {query, limit?: u64 = 50, offset?: u64 = 0}
//                                                          -> [ClipboardItem], newest first
//   get_clipboard_count       {group?, favoritesOnly?: bool = false, query?}
//                                                          -> number
//   find_duplicate_clipboard  {value}                      -> ClipboardItem with that value, or null
//   insert_clipboard_item     {item: ClipboardItem}        -> null
//   update_clipboard_item     {id, favorite?: bool, note?, updateTime?: bool, value?, search?}
//                                                          -> null
//   delete_clipboard_item     {id}                         -> null
//   clear_clipboard_history   {}                           -> number of items removed
//   cleanup_clipboard_history {maxCount?: u32 = 0, maxDays?: u32 = 0}
//                                                          -> number of items deleted
//   get_clipboard_config      {}                           -> ClipboardConfig
//   set_clipboard_config      {config: ClipboardConfig}    -> null, then the event
//                                                             "clipboard-config-updated" with the record
//
// An optional argument that is missing or null takes its default; texts
// must be JSON strings and numbers must fit their type, else the command
// fails with the invalid-args text before anything runs. `group` selects
// "text", "image" or "files" exactly (case-sensitively); any other text
// means every group. An unknown id changes nothing and answers null. A
// failed store operation answers its own text; set_clipboard_config then
// sends no event. The event goes out through the shell's EventSink (the
// bridge's interface alone: nothing of the shell is linked here).
//
// Thread-safety: as the store handle's operations; the commands hold no
// lock of their own.
#pragma once

#include "commands/command.hpp"
#include "db/database.hpp"
#include "records/command_args.hpp"
#include "shell/bridge.hpp"

namespace mq::commands {

CommandResult get_clipboard_history(db::Database& db, const records::CommandArgs& args);
CommandResult search_clipboard_history(db::Database& db, const records::CommandArgs& args);
CommandResult get_clipboard_count(db::Database& db, const records::CommandArgs& args);
CommandResult find_duplicate_clipboard(db::Database& db, const records::CommandArgs& args);
CommandResult insert_clipboard_item(db::Database& db, const records::CommandArgs& args);
CommandResult update_clipboard_item(db::Database& db, const records::CommandArgs& args);
CommandResult delete_clipboard_item(db::Database& db, const records::CommandArgs& args);
CommandResult clear_clipboard_history(db::Database& db, const records::CommandArgs& args);
CommandResult cleanup_clipboard_history(db::Database& db, const records::CommandArgs& args);
CommandResult get_clipboard_config(db::Database& db, const records::CommandArgs& args);
CommandResult set_clipboard_config(db::Database& db, shell::EventSink& events, const records::CommandArgs& args);

}  // namespace mq::commands
