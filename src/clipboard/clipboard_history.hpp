// Clipboard history queries and retention (members of Database:
// get_clipboard_history, search_clipboard_history, get_clipboard_count,
// cleanup_clipboard_history), and the start-up step that applies the
// retention limits and then builds the search index.
//
// History order is newest first by creation time. Pages, searches and counts
// read the clipboard index once it is ready (the ready flag is read once per
// call); before that they scan every stored item. The two paths agree except
// where stated:
// - Ties of equal creation time: index rows in the order they were added;
//   on the scan path, ascending byte order of the ids; after an index search,
//   no defined order.
// - Search on the index matches token by token (each query token contained
//   in one of the item's tokens, notes included; no token, no match), takes
//   the newest max(500, limit + offset) matches, newest first, and reads
//   only the page's items from the store. The scan
//   path matches the whole lower-cased query as a substring of a text item's
//   search text, or of an image or file item's note (an empty query matches
//   all of those).
// - A count with a non-empty query counts index matches of the filter up to
//   10000; without a query it reads only the index's counters.
// - Items that fail to read, or were deleted between the index's answer and
//   their load, are left out, so a page can be short.
//
// Clean-up deletes, newest first, every item past the newest `max_count`
// (favourites keep their places but are never deleted), then among those
// kept every item created strictly before now - max_days x 86400 s. It
// decides from one reading of the history (the index's rows, or a scan that
// keeps no more than each item's id, time and mark), then checks each item
// again under the write lock just before deleting it: one made a favourite
// or copied again meanwhile stays. It flushes once, at its end (also after a
// failure, for the deletions made). The first failed deletion, or a scan
// that ends on failed reads, is its error.
//
// Thread-safety: as Database; the clean-up's deletions are item writes.
#pragma once

#include <cstdint>

#include "db/database.hpp"

namespace mq::db {

// A search takes the newest max(this, limit + offset) matches, then pages them.
inline constexpr std::uint64_t kSearchCapMinimum = 500;
// A count with a query stops here.
inline constexpr std::uint64_t kCountCap = 10000;

// The start-up step: with the stored settings' maxCount or duration
// non-zero, the clean-up; then the index rebuild. Each outcome is logged;
// nothing fails.
void prepare_clipboard_history(Database& db);

}  // namespace mq::db
