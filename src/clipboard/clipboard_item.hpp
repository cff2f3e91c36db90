// Clipboard history records as the store keeps them: the three kinds of key,
// the content hash that finds a duplicate value, reading a stored item, and
// the prefix scan every clipboard walk goes through.
//
// Keys (all in the default tree):
//   "clipboard:" + item id        the ClipboardItem as compact JSON
//   "clipboard_hash:" + 16 hex    the id of the item last written with a value
//                                 of that hash, as plain UTF-8 (not JSON)
//   "clipboard_config"            the ClipboardConfig as compact JSON
// Neither of the last two begins with "clipboard:", so a scan of that prefix
// meets items only.
//
// Failures of the clipboard operations carry the underlying text unchanged
// (the store's error text or the JSON reader's message), with no prefix:
// that text is what the front end shows.
//
// Thread-safety: pure functions; scan_entries reads the store as its Iter
// does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "records/clipboard.hpp"
#include "vellum/vellum.hpp"

namespace mq::db {

template <class T>
using ClipboardResult = base::Result<T, std::string>;

namespace keys {
inline constexpr std::string_view kClipboardPrefix = "clipboard:";
inline constexpr std::string_view kClipboardHashPrefix = "clipboard_hash:";
inline constexpr std::string_view kClipboardConfig = "clipboard_config";

// "clipboard:" + id and "clipboard_hash:" + hash.
std::string clipboard_item(std::string_view id);
std::string clipboard_hash(std::string_view hash);
}  // namespace keys

// SipHash-1-3 with both key halves zero over the UTF-8 bytes of `value`
// followed by one byte 0xFF, as 16 lower-case hex digits. Stored keys are
// made of it, so it must never change.
std::string content_hash(std::string_view value);

// A new item stamped now: `search` is a copy of the value, the group follows
// the type (image, files, else text), the hash is the value's.
records::ClipboardItem new_clipboard_item(std::string id, records::ClipboardItemType type, std::string value);

// A stored item: one JSON document with nothing but white space after it.
base::Result<records::ClipboardItem, records::JsonError> read_clipboard_item(std::string_view stored);
// The same, none when it does not read.
std::optional<records::ClipboardItem> parse_clipboard_item(std::string_view stored);

// The reply of the command get_clipboard_config.
std::string clipboard_config_response(const records::ClipboardConfig& config);

// "text", "image" or "files".
std::string_view group_name(records::ClipboardGroup group);

// The text the search index keeps for an item: its search text for a text
// item, nothing for images and files (those are found by their note only).
std::string_view indexed_text(const records::ClipboardItem& item);

// How many failed steps in a row end a scan. A failed step does not move
// the iterator, so a damaged part of the store fails every retry.
inline constexpr int kScanFailuresInARow = 3;

// Calls `visit(entry)` for every entry under `prefix`, in key order. A failed
// step is retried; kScanFailuresInARow of them in a row end the scan with
// one error log line, and the last failure's text is returned (the entries
// visited before stay visited).
template <class Visit>
ClipboardResult<void> scan_entries(const vellum::Tree& store, std::string_view prefix, Visit&& visit);

// Calls `visit(item)` for every item under "clipboard:" that reads, in key
// order; values that do not read are passed over. Ends as scan_entries.
template <class Visit>
ClipboardResult<void> scan_clipboard_items(const vellum::Tree& store, Visit&& visit);

// ---------------------------------------------------------------- implementation

namespace detail {
// Logs the end of a scan cut short; returns the failure's text.
std::string scan_cut(std::string_view prefix, const vellum::StoreError& error);
}  // namespace detail

template <class Visit>
ClipboardResult<void> scan_entries(const vellum::Tree& store, std::string_view prefix, Visit&& visit) {
  vellum::Iter it = store.scan_prefix(prefix);
  int failures = 0;
  for (;;) {
    auto step = it.next();
    if (!step) {
      if (++failures == kScanFailuresInARow) return base::unexpected(detail::scan_cut(prefix, step.error()));
      continue;
    }
    failures = 0;
    if (!*step) return {};
    visit(**step);
  }
}

template <class Visit>
ClipboardResult<void> scan_clipboard_items(const vellum::Tree& store, Visit&& visit) {
  return scan_entries(store, keys::kClipboardPrefix, [&](const vellum::KeyValue& entry) {
    if (auto item = parse_clipboard_item(entry.second.as_string_view())) visit(std::move(*item));
  });
}

}  // namespace mq::db
