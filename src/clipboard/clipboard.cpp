/*
 * Stores clipboard items as JSON records under a key made from their id, with a second key made
 * from the value's hash that leads back to the id. Writes of a single item take the clipboard
 * lock, go through put_clipboard_item or erase_clipboard_item, which change the records and the
 * in-memory index together, and flush after the lock is released. A lookup by value goes from hash
 * to id to item and ends by comparing the values. The settings are a JSON record of their own,
 * outside the lock and the index.
 */
#include "clipboard/clipboard.hpp"

#include <limits>
#include <mutex>

#include "records/kit.hpp"
#include "text/unicode.hpp"

namespace mq::db {
namespace {

using records::ClipboardItem;

template <class T>
base::Unexpected<std::string> failure(const T& error) {
  return base::unexpected(error.to_string());
}

ClipboardResult<void> flush(vellum::Tree& store) {
  auto flushed = store.flush();
  if (!flushed) return failure(flushed.error());
  return {};
}

}  // namespace

ClipboardResult<std::optional<ClipboardItem>> Database::get_clipboard_item(std::string_view id) const {
  auto stored = store_.get(keys::clipboard_item(id));
  if (!stored) return failure(stored.error());
  // An absent key is a success with an empty optional; a failed read or unreadable JSON is an
  // error.
  if (!*stored) return std::optional<ClipboardItem>();
  auto item = read_clipboard_item((*stored)->as_string_view());
  if (!item) return failure(item.error());
  return std::optional<ClipboardItem>(std::move(item).value());
}

ClipboardResult<std::optional<ClipboardItem>> Database::find_duplicate_clipboard(std::string_view value) const {
  auto entry = store_.get(keys::clipboard_hash(content_hash(value)));
  if (!entry) return failure(entry.error());
  if (!*entry) return std::optional<ClipboardItem>();
  // An entry whose item is gone gives an empty optional here, so it reads as no duplicate and not
  // as an error.
  MQ_TRY(auto item, get_clipboard_item(text::utf8_lossy((*entry)->as_string_view())));
  // The entry may be stale, or the hash shared by another value.
  if (item && item->value != value) item.reset();
  return item;
}

// Expects clipboard_writes_ to be held and leaves the flush to the caller. The record is written
// first, so the hash entry and the index are not touched unless the item itself was stored.
ClipboardResult<void> Database::put_clipboard_item(ClipboardItem item) {
  item.hash = content_hash(item.value);
  auto written = store_.insert(keys::clipboard_item(item.id), records::write_json(item));
  if (!written) return failure(written.error());
  auto hashed = store_.insert(keys::clipboard_hash(item.hash), item.id);
  if (!hashed) return failure(hashed.error());
  clipboard_index_.add(item.id, indexed_text(item), item.note, item.group, item.favorite, item.create_time);
  return {};
}

// Expects clipboard_writes_ to be held and `stored` to be what the store holds for `id`: the old
// hash key is taken from it, as the id alone does not lead there. The flush is again the caller's.
ClipboardResult<void> Database::erase_clipboard_item(std::string_view id,
                                                     const std::optional<ClipboardItem>& stored) {
  if (stored && !stored->hash.empty()) {
    auto unhashed = store_.remove(keys::clipboard_hash(stored->hash));
    if (!unhashed) return failure(unhashed.error());
  }
  clipboard_index_.remove(id);
  auto removed = store_.remove(keys::clipboard_item(id));
  if (!removed) return failure(removed.error());
  return {};
}

ClipboardResult<void> Database::insert_clipboard_item(ClipboardItem item) {
  {
    std::lock_guard lock(clipboard_writes_);
    MQ_TRY_VOID(put_clipboard_item(std::move(item)));
  }
  return flush(store_);
}

ClipboardResult<void> Database::update_clipboard_item(std::string_view id, ClipboardUpdate update) {
  {
    std::lock_guard lock(clipboard_writes_);
    MQ_TRY(auto item, get_clipboard_item(id));
    if (!item) return {};
    if (update.favorite) item->favorite = *update.favorite;
    if (update.note) item->note = std::move(*update.note);
    // The creation time is the history's sort key, so a new time is what moves the item to the
    // top.
    if (update.update_time) item->create_time = records::UtcTime::now();
    // The old hash entry has to go first: put_clipboard_item overwrites item.hash with the new
    // value's, and with that the old key is lost.
    if (update.value) {
      // A failure leaves a stale entry, which lookups tell by the value.
      if (!item->hash.empty()) (void)store_.remove(keys::clipboard_hash(item->hash));
      item->value = std::move(*update.value);
    }
    if (update.search) item->search = std::move(*update.search);
    MQ_TRY_VOID(put_clipboard_item(std::move(*item)));
  }
  return flush(store_);
}

ClipboardResult<void> Database::delete_clipboard_item(std::string_view id) {
  {
    std::lock_guard lock(clipboard_writes_);
    MQ_TRY(auto item, get_clipboard_item(id));
    MQ_TRY_VOID(erase_clipboard_item(id, item));
  }
  return flush(store_);
}

ClipboardResult<std::uint32_t> Database::clear_clipboard_history() {
  std::uint64_t removed = 0;
  {
    std::lock_guard lock(clipboard_writes_);
    for (std::string_view prefix : {keys::kClipboardPrefix, keys::kClipboardHashPrefix}) {
      // Keys are gathered first and removed afterwards, so the scan does not run over entries that
      // are being removed.
      std::vector<vellum::IVec> keys;
      MQ_TRY_VOID(scan_entries(store_, prefix, [&](const vellum::KeyValue& entry) { keys.push_back(entry.first); }));
      for (const vellum::IVec& key : keys) {
        auto gone = store_.remove(key);
        if (!gone) return failure(gone.error());
      }
      // Hash entries do not count: three items with three hash entries give 3, not 6.
      if (prefix == keys::kClipboardPrefix) removed = keys.size();
    }
    clipboard_index_.clear();
  }
  MQ_TRY_VOID(flush(store_));
  // A count above 4294967295 is returned as that maximum instead of wrapping to a small number.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(removed, std::numeric_limits<std::uint32_t>::max()));
}

ClipboardResult<records::ClipboardConfig> Database::get_clipboard_config() const {
  auto stored = store_.get(keys::kClipboardConfig);
  if (!stored) return failure(stored.error());
  if (!*stored) return records::ClipboardConfig{};
  auto config = records::read_json<records::ClipboardConfig>((*stored)->as_string_view());
  if (!config) return failure(config.error());
  return std::move(config).value();
}

ClipboardResult<void> Database::save_clipboard_config(const records::ClipboardConfig& config) {
  auto written = store_.insert(keys::kClipboardConfig, records::write_json(config));
  if (!written) return failure(written.error());
  return flush(store_);
}

}  // namespace mq::db
