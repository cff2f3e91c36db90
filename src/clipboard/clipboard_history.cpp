/*
 * Answers history pages, searches and counts, and deletes items by number and by age. Pages and
 * searches take ids from the index once it is ready and load those items from the store; before
 * that they scan, filter, sort and page the stored items themselves. Clean-up first takes a
 * snapshot of the history without the write lock, then locks, re-reads and deletes one item at a
 * time, so other writes can run in between. At start-up the clean-up comes before the index
 * rebuild.
 */
#include "clipboard/clipboard_history.hpp"

#include <algorithm>
#include <limits>
#include <mutex>

#include "base/log.hpp"
#include "text/unicode.hpp"

namespace mq::db {
namespace {

using records::ClipboardGroup;
using records::ClipboardItem;

constexpr std::string_view kTarget = "mirabelquill_lib::db::clipboard";
constexpr std::string_view kSetupTarget = "mirabelquill_lib::setup";

bool in_filter(const ClipboardItem& item, std::optional<ClipboardGroup> group, bool favorites_only) {
  return (!group || item.group == *group) && (!favorites_only || item.favorite);
}

// The store-scan rule: the lower-cased query as a substring of a text
// item's search text, or of another item's note.
bool scan_matches(const ClipboardItem& item, std::string_view lowered_query) {
  // The query must arrive lower-cased, as just the item's side is lowered here. A text item's note
  // is not looked at on this path.
  if (item.group == ClipboardGroup::Text) return text::to_lower(item.search).find(lowered_query) != std::string::npos;
  return item.note && text::to_lower(*item.note).find(lowered_query) != std::string::npos;
}

// The stored items that `keep` accepts, in key order. A scan cut short by
// failed reads has logged it and gives what it read.
template <class Keep>
std::vector<ClipboardItem> scan_items(const vellum::Tree& store, Keep&& keep) {
  std::vector<ClipboardItem> items;
  (void)scan_clipboard_items(store, [&](ClipboardItem&& item) {
    if (keep(item)) items.push_back(std::move(item));
  });
  return items;
}

// The items of `ids` that load, in that order.
std::vector<ClipboardItem> load(const Database& db, const std::vector<std::string>& ids) {
  std::vector<ClipboardItem> items;
  items.reserve(ids.size());
  for (const std::string& id : ids) {
    auto item = db.get_clipboard_item(id);
    if (item && *item) items.push_back(std::move(**item));
  }
  return items;
}

void sort_newest_first(std::vector<ClipboardItem>& items) {
  // Stable, so items of equal time stay in the order they came in, which after a scan is key
  // order.
  std::stable_sort(items.begin(), items.end(),
                   [](const ClipboardItem& a, const ClipboardItem& b) { return a.create_time > b.create_time; });
}

// The elements after `offset`, at most `limit` of them (0: all).
template <class T>
std::vector<T> page(std::vector<T> items, std::uint64_t limit, std::uint64_t offset) {
  // This test also keeps the erase below within the vector. With 10 items, offset 8 and limit 5,
  // two items are left and the limit cuts nothing.
  if (offset >= items.size()) return {};
  items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(offset));
  if (limit != 0 && limit < items.size()) items.resize(limit);
  return items;
}

// Without the clamp a huge limit would wrap: the largest 64-bit limit plus offset 1 would give 0,
// and the search cap would drop to its minimum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::vector<ClipboardItem> Database::get_clipboard_history(std::uint64_t limit, std::uint64_t offset,
                                                           std::optional<ClipboardGroup> group,
                                                           bool favorites_only) const {
  // The index applies filter, offset and limit itself, so the store is read for the ids of this
  // page alone.
  if (clipboard_index_.is_ready()) return load(*this, clipboard_index_.list(limit, offset, {group, favorites_only}));
  MQ_DEBUG(kTarget, "[Clipboard] Index not ready, falling back to full scan");
  auto items = scan_items(store_, [&](const ClipboardItem& item) { return in_filter(item, group, favorites_only); });
  sort_newest_first(items);
  return page(std::move(items), limit, offset);
}

std::vector<ClipboardItem> Database::search_clipboard_history(std::string_view query, std::uint64_t limit,
                                                              std::uint64_t offset) const {
  if (clipboard_index_.is_ready()) {
    // The index answers newest first, so only the page's items are read.
    const std::uint64_t cap = std::max(kSearchCapMinimum, saturating_add(limit, offset));
    // The cap counts from the newest match, so it has to cover the skipped rows too: limit 50 and
    // offset 480 ask for 530 matches, of which the last 50 are loaded.
    auto items = load(*this, page(clipboard_index_.search(query, cap), limit, offset));
    // An item may have been given a new time between the index's answer and its load, so the order
    // is set again from the times just read.
    sort_newest_first(items);
    return items;
  }
  MQ_DEBUG(kTarget, "[Clipboard] Index not ready for search, falling back to full scan");
  const std::string lowered = text::to_lower(query);
  auto items = scan_items(store_, [&](const ClipboardItem& item) { return scan_matches(item, lowered); });
  sort_newest_first(items);
  return page(std::move(items), limit, offset);
}

std::uint64_t Database::get_clipboard_count(std::optional<ClipboardGroup> group, bool favorites_only,
                                            std::optional<std::string_view> query) const {
  // An empty query counts as no query, so the whole filter is counted.
  const bool by_text = query && !query->empty();
  if (clipboard_index_.is_ready()) {
    if (!by_text) return clipboard_index_.count({group, favorites_only});
    // kCountCap bounds this path; the scan below counts without a limit.
    return clipboard_index_.count_matches(*query, {group, favorites_only}, kCountCap);
  }
  const std::string lowered = by_text ? text::to_lower(*query) : std::string();
  std::uint64_t n = 0;
  (void)scan_clipboard_items(store_, [&](ClipboardItem&& item) {
    if (in_filter(item, group, favorites_only) && (!by_text || scan_matches(item, lowered))) ++n;
  });
  return n;
}

ClipboardResult<std::uint32_t> Database::cleanup_clipboard_history(std::uint32_t max_count, std::uint32_t max_days) {
  // The time is read once here, so one cutoff holds for the whole run; the overload takes it as a
  // parameter.
  return cleanup_clipboard_history(max_count, max_days, records::UtcTime::now());
}

ClipboardResult<std::uint32_t> Database::cleanup_clipboard_history(std::uint32_t max_count, std::uint32_t max_days,
                                                                   records::UtcTime now) {
  // Zero switches a limit off; with both off nothing is read, deleted or flushed.
  if (max_count == 0 && max_days == 0) return 0;

  // The history newest first, as ids, times and marks only.
  std::vector<ClipboardEntry> history;
  if (clipboard_index_.is_ready()) {
    history = clipboard_index_.entries();
  } else {
    // A failed scan returns here, before the first deletion, so items are not judged by their
    // place in a partial history.
    MQ_TRY_VOID(scan_clipboard_items(store_, [&](ClipboardItem&& item) {
      history.push_back({std::move(item.id), item.create_time, item.favorite});
    }));
    std::stable_sort(history.begin(), history.end(), [](const ClipboardEntry& a, const ClipboardEntry& b) {
      return a.created > b.created;
    });
  }

  // Deletes the item when, read again under the write lock, it is still
  // no favourite and `still_expired` holds; whether it deleted.
  const auto delete_if = [&](const std::string& id, auto still_expired) -> ClipboardResult<bool> {
    // The lock is taken per item and not for the whole run. erase_clipboard_item expects it held,
    // while delete_clipboard_item would lock again and flush after each item.
    std::lock_guard lock(clipboard_writes_);
    MQ_TRY(auto item, get_clipboard_item(id));
    if (!item || item->favorite || !still_expired(*item)) return false;
    MQ_TRY_VOID(erase_clipboard_item(id, item));
    return true;
  };

  std::uint32_t deleted = 0;
  // Runs at once as a lambda so that a failed deletion leaves just this block, and the flush below
  // still happens.
  const auto deletions = [&]() -> ClipboardResult<void> {
    std::size_t kept = history.size();
    if (max_count != 0 && history.size() > max_count) {
      // The history is newest first, so places from max_count on are surplus. With max_count 3 and
      // five entries, places 3 and 4 are tried; a favourite at place 1 uses up one of the three,
      // and one at place 4 stays.
      for (std::size_t i = max_count; i < history.size(); ++i) {
        const ClipboardEntry& entry = history[i];
        if (entry.favorite) continue;
        // Copied again since (a new time) it is among the newest now.
        MQ_TRY(bool gone, delete_if(entry.id, [&](const ClipboardItem& item) {
                 return item.create_time == entry.created;
               }));
        deleted += gone;
      }
      kept = max_count;
    }
    // The days are widened to 64 bits before multiplying, as a 32-bit product would wrap from
    // 49711 days on. For 30 days the cutoff lies 2592000 s before `now`; an item created exactly
    // then stays.
    if (max_days != 0) {
      // No overflow: 2^32 days are 3.7e14 s. A cutoff before the year 0
      // expires nothing, as no time is older.
      const records::UtcTime cutoff{now.seconds - std::int64_t{max_days} * 86400, now.nanos};
      for (std::size_t i = 0; i < kept; ++i) {
        const ClipboardEntry& entry = history[i];
        // The snapshot's time rules out most work before the lock and the store read; delete_if
        // then tests the item's current time against the same cutoff.
        if (entry.favorite || !(entry.created < cutoff)) continue;
        MQ_TRY(bool gone,
               delete_if(entry.id, [&](const ClipboardItem& item) { return item.create_time < cutoff; }));
        deleted += gone;
      }
    }
    return {};
  }();

  // Flushes what was deleted even after a failure. If both failed, the deletion's error is the one
  // returned.
  auto flushed = store_.flush();
  if (!deletions) return base::unexpected(deletions.error());
  if (!flushed) return base::unexpected(flushed.error().to_string());
  return deleted;
}

void prepare_clipboard_history(Database& db) {
  MQ_INFO(kSetupTarget, "[Setup] Cleaning up expired clipboard history...");
  auto config = db.get_clipboard_config();
  // Cleaning first means the rebuild does not index items that are about to be deleted. While the
  // index is not ready, the clean-up takes its history from a store scan.
  if (config && (config->max_count != 0 || config->duration != 0)) {
    auto cleaned = db.cleanup_clipboard_history(config->max_count, config->duration);
    if (!cleaned) {
      MQ_ERROR(kSetupTarget, "[Setup] Failed to cleanup clipboard history: {}", cleaned.error());
    } else if (*cleaned != 0) {
      MQ_INFO(kSetupTarget, "[Setup] Cleaned up {} expired clipboard items", *cleaned);
    } else {
      MQ_DEBUG(kSetupTarget, "[Setup] No expired clipboard items to clean up");
    }
  }
  MQ_INFO(kSetupTarget, "[Setup] Building clipboard search index...");
  auto built = db.clipboard_index().rebuild(db.store());
  if (built) {
    MQ_INFO(kSetupTarget, "[Setup] Built clipboard index with {} items", *built);
  } else {
    MQ_ERROR(kSetupTarget, "[Setup] Failed to build clipboard index: {}", built.error());
  }
}

}  // namespace mq::db
