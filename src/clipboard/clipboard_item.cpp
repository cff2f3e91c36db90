/*
 * Builds clipboard records, their store keys and their digests, and turns stored JSON back into
 * records. A new item takes its hash from content_hash, and clipboard_hash puts such a digest
 * behind its own prefix. Both readers share one JSON path: read_clipboard_item keeps the error,
 * while parse_clipboard_item drops it so that a scan can pass over the value.
 */
#include "clipboard/clipboard_item.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/siphash.hpp"
#include "records/kit.hpp"

namespace mq::db {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::db::clipboard";

}  // namespace

std::string keys::clipboard_item(std::string_view id) {
  std::string key(kClipboardPrefix);
  key += id;
  return key;
}

std::string keys::clipboard_hash(std::string_view hash) {
  std::string key(kClipboardHashPrefix);
  key += hash;
  return key;
}

// Zero padding keeps every digest at 16 characters: a hash of 0x1f becomes 000000000000001f.
std::string content_hash(std::string_view value) { return fmt::format("{:016x}", base::siphash13(value, 0xff)); }

records::ClipboardItem new_clipboard_item(std::string id, records::ClipboardItemType type, std::string value) {
  using records::ClipboardGroup;
  using records::ClipboardItemType;
  records::ClipboardItem item;
  item.id = std::move(id);
  item.type = type;
  // The hash and the search copy are taken while value is still whole; the move below leaves its
  // content unspecified.
  item.hash = content_hash(value);
  item.search = value;
  item.value = std::move(value);
  item.create_time = records::UtcTime::now();
  item.group = type == ClipboardItemType::Image   ? ClipboardGroup::Image
               : type == ClipboardItemType::Files ? ClipboardGroup::Files
                                                  : ClipboardGroup::Text;
  return item;
}

base::Result<records::ClipboardItem, records::JsonError> read_clipboard_item(std::string_view stored) {
  return records::read_json<records::ClipboardItem>(stored);
}

std::optional<records::ClipboardItem> parse_clipboard_item(std::string_view stored) {
  auto item = read_clipboard_item(stored);
  if (!item) return std::nullopt;
  return std::move(item).value();
}

std::string clipboard_config_response(const records::ClipboardConfig& config) { return records::write_json(config); }

std::string_view group_name(records::ClipboardGroup group) {
  // The enumerator's number is the index, so the spellings must stand in enumerator order.
  return json_spellings(group)[static_cast<std::size_t>(group)];
}

std::string_view indexed_text(const records::ClipboardItem& item) {
  // The view points into item.search, so it holds only while item lives unchanged.
  return item.group == records::ClipboardGroup::Text ? std::string_view(item.search) : std::string_view();
}

std::string detail::scan_cut(std::string_view prefix, const vellum::StoreError& error) {
  std::string text = error.to_string();
  MQ_ERROR(kTarget, "[Clipboard] Scan of \"{}\" ended after {} failed reads in a row: {}", prefix,
           kScanFailuresInARow, text);
  return text;
}

}  // namespace mq::db
