// Records of the clipboard history: one history entry and the history's
// settings.
//
// A ClipboardItem is stored under "clipboard:" + its id. Its seven optional
// members are left out of the JSON entirely when absent (never written as
// null), and its createTime is read in any RFC 3339 offset and kept, and
// written, in UTC with a "Z".
//
// ClipboardConfig has a reading fallback for every member, so {} reads as the
// default settings that the store returns when none are stored.
//
// Thread-safety: plain values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "records/command_args.hpp"
#include "records/datetime.hpp"
#include "records/kit.hpp"

namespace mq::records {

enum class ClipboardItemType { Text, Html, Rtf, Image, Files };
constexpr std::array<std::string_view, 5> json_spellings(ClipboardItemType) {
  return {"text", "html", "rtf", "image", "files"};
}

// The history section an item belongs to.
enum class ClipboardGroup { Text, Image, Files };
constexpr std::array<std::string_view, 3> json_spellings(ClipboardGroup) { return {"text", "image", "files"}; }

// A finer kind of text content.
enum class ClipboardSubtype { Url, Email, Color, Path };
constexpr std::array<std::string_view, 4> json_spellings(ClipboardSubtype) { return {"url", "email", "color", "path"}; }

struct ClipboardItem {
  std::string id;  // chosen by the front end
  ClipboardItemType type = ClipboardItemType::Text;
  std::string value;   // the content; `hash` is computed over it
  std::string search;  // what the history search finds the item by
  ClipboardGroup group = ClipboardGroup::Text;
  bool favorite = false;
  UtcTime create_time;
  std::string hash;  // 16 lower-case hex digits; "" when not known
  std::optional<ClipboardSubtype> subtype;
  std::optional<std::uint32_t> width;  // of an image, in pixels
  std::optional<std::uint32_t> height;
  std::optional<std::int32_t> x;  // screen position of a captured image
  std::optional<std::int32_t> y;
  std::optional<std::string> note;
  std::optional<std::string> path;  // a file that holds the content

  // The argument `item` of insert_clipboard_item.
  static base::Result<ClipboardItem, std::string> from_command_arg(const CommandArgs& args);

  static const RecordDef& json_def();
  friend bool operator==(const ClipboardItem&, const ClipboardItem&) = default;
};

struct ClipboardConfig {
  bool enabled = true;  // clipboard listening is on
  std::string auto_paste = "single";
  bool copy_plain = false;
  bool paste_plain = false;
  bool auto_sort = true;
  std::uint32_t max_count = 500;  // clean-up: most items kept
  std::uint32_t duration = 30;    // clean-up: most days kept
  // Where the history window opens: "cursor" at the pointer, "center"
  // centred, anything else where it was.
  std::string position = "cursor";
  std::uint32_t max_size = 50;  // kept for the front end

  // The argument `config` of set_clipboard_config.
  static base::Result<ClipboardConfig, std::string> from_command_arg(const CommandArgs& args);

  static const RecordDef& json_def();
  friend bool operator==(const ClipboardConfig&, const ClipboardConfig&) = default;
};

}  // namespace mq::records
