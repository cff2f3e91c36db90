// Test support for the clipboard history: items with the members a test
// cares about, and their ids.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clipboard/clipboard_item.hpp"
#include "records/clipboard.hpp"

namespace mq::db::testing {

// A text item created at `seconds` past an instant in 2024 (so that every
// fixed time is older than now).
inline records::ClipboardItem clip(std::string id, std::string value, std::int64_t seconds = 0,
                                   records::ClipboardGroup group = records::ClipboardGroup::Text,
                                   bool favorite = false, std::optional<std::string> note = std::nullopt) {
  records::ClipboardItem item;
  item.id = std::move(id);
  item.type = group == records::ClipboardGroup::Image   ? records::ClipboardItemType::Image
              : group == records::ClipboardGroup::Files ? records::ClipboardItemType::Files
                                                        : records::ClipboardItemType::Text;
  item.search = value;
  item.value = std::move(value);
  item.group = group;
  item.favorite = favorite;
  item.create_time = {1'714'550'400 + seconds, 0};
  item.note = std::move(note);
  return item;
}

inline std::vector<std::string> ids_of(const std::vector<records::ClipboardItem>& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

}  // namespace mq::db::testing
