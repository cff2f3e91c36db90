/*
 * Binds the members of a history entry and of the history's settings to their JSON keys, and reads
 * either record from the arguments of the command that sets it. The binding used for a member
 * decides what a missing key does.
 */
#include "records/clipboard.hpp"

namespace mq::records {

base::Result<ClipboardItem, std::string> ClipboardItem::from_command_arg(const CommandArgs& args) {
  // The command name serves the failure text only: without `item` the caller gets "invalid args
  // `item` for command `insert_clipboard_item`: command insert_clipboard_item missing required key
  // item".
  return arg<ClipboardItem>(args, "insert_clipboard_item", "item");
}

const RecordDef& ClipboardItem::json_def() {
  // An entry without `favorite` or `hash` still reads, while a missing `required` key fails the
  // whole entry.
  static const RecordDef def = RecordDef::of<ClipboardItem>("ClipboardItem", {
      required<&ClipboardItem::id>("id"),
      required<&ClipboardItem::type>("type"),
      required<&ClipboardItem::value>("value"),
      required<&ClipboardItem::search>("search"),
      required<&ClipboardItem::group>("group"),
      fallback<&ClipboardItem::favorite>("favorite"),
      required<&ClipboardItem::create_time>("createTime"),
      fallback<&ClipboardItem::hash>("hash"),
      omitted_when_absent<&ClipboardItem::subtype>("subtype"),
      omitted_when_absent<&ClipboardItem::width>("width"),
      omitted_when_absent<&ClipboardItem::height>("height"),
      omitted_when_absent<&ClipboardItem::x>("x"),
      omitted_when_absent<&ClipboardItem::y>("y"),
      omitted_when_absent<&ClipboardItem::note>("note"),
      omitted_when_absent<&ClipboardItem::path>("path"),
  });
  return def;
}

base::Result<ClipboardConfig, std::string> ClipboardConfig::from_command_arg(const CommandArgs& args) {
  return arg<ClipboardConfig>(args, "set_clipboard_config", "config");
}

const RecordDef& ClipboardConfig::json_def() {
  // A member added here as `required` would make settings stored without its key unreadable.
  static const RecordDef def = RecordDef::of<ClipboardConfig>("ClipboardConfig", {
      fallback<&ClipboardConfig::enabled>("enabled"),
      fallback<&ClipboardConfig::auto_paste>("autoPaste"),
      fallback<&ClipboardConfig::copy_plain>("copyPlain"),
      fallback<&ClipboardConfig::paste_plain>("pastePlain"),
      fallback<&ClipboardConfig::auto_sort>("autoSort"),
      fallback<&ClipboardConfig::max_count>("maxCount"),
      fallback<&ClipboardConfig::duration>("duration"),
      fallback<&ClipboardConfig::position>("position"),
      fallback<&ClipboardConfig::max_size>("maxSize"),
  });
  return def;
}

}  // namespace mq::records
