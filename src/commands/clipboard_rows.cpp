// The clipboard history's rows. They run on the runtime: a page or a count
// over a long history, or a clean-up, must not hold the windows up.
#include "commands/clipboard.hpp"
#include "commands/table.hpp"
#include "lib/app_handle.hpp"

namespace mq::commands {

void register_clipboard_commands(lib::CommandTable& table) {
  using lib::Mode;
  using lib::StateParam;
  using namespace lib::args;
  const std::vector<StateParam> db = {StateParam::Db};

  table.add({"get_clipboard_history", Mode::Async, db,
             {optional(u64("limit")), optional(u64("offset")), optional(text("group")), optional(flag("favoritesOnly"))},
             with_db<get_clipboard_history>()});
  table.add({"search_clipboard_history", Mode::Async, db, {text("query"), optional(u64("limit")), optional(u64("offset"))},
             with_db<search_clipboard_history>()});
  table.add({"get_clipboard_count", Mode::Async, db,
             {optional(text("group")), optional(flag("favoritesOnly")), optional(text("query"))},
             with_db<get_clipboard_count>()});
  table.add({"find_duplicate_clipboard", Mode::Async, db, {text("value")}, with_db<find_duplicate_clipboard>()});
  table.add({"insert_clipboard_item", Mode::Async, db, {record("item", "ClipboardItem")},
             with_db<insert_clipboard_item>()});
  table.add({"update_clipboard_item", Mode::Async, db,
             {text("id"), optional(flag("favorite")), optional(text("note")), optional(flag("updateTime")),
              optional(text("value")), optional(text("search"))},
             with_db<update_clipboard_item>()});
  table.add({"delete_clipboard_item", Mode::Async, db, {text("id")}, with_db<delete_clipboard_item>()});
  table.add({"clear_clipboard_history", Mode::Async, db, {}, with_db<clear_clipboard_history>()});
  table.add({"cleanup_clipboard_history", Mode::Async, db, {optional(u32("maxCount")), optional(u32("maxDays"))},
             with_db<cleanup_clipboard_history>()});
  table.add({"get_clipboard_config", Mode::Async, db, {}, with_db<get_clipboard_config>()});
  table.add({"set_clipboard_config", Mode::Async, {StateParam::App, StateParam::Db}, {record("config", "ClipboardConfig")},
             lib::Handler([](const lib::CommandContext& context, const records::CommandArgs& args) {
               return set_clipboard_config(context.db(), context.app().events, args);
             })});
}

}  // namespace mq::commands
