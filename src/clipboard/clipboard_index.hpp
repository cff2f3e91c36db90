// ClipboardIndex: the in-memory search index of the clipboard history, so
// that searches, history pages and counts need not read every stored item.
//
// It is never stored. The store handle owns one, made empty and not ready
// when the handle is opened; rebuild() fills it from the stored items at
// every start, and the item store keeps it current on every write from then
// on (writes made before and during the rebuild update it too). Until the
// first rebuild has finished the history queries scan the store instead.
//
// Each indexed item is a document with a 32-bit id: its tokens (those of
// the indexed text and of the note, see clipboard_tokens.hpp), its group,
// favourite mark and creation time. Search takes each query token and finds
// every indexed token that contains it byte for byte ("ell" finds "hello");
// an item matches when every query token is contained in one of its tokens.
// A query without tokens matches nothing. History pages are newest first;
// rows of equal time come in the order they were added, and adding an id
// again replaces its document and counts as a new addition.
//
// Thread-safety: every operation may be called from any thread. One
// reader-writer lock guards the whole index: add, remove and clear hold it
// exclusively for their whole change, so two writes of one id never
// interleave; searches, pages and counts share it. Tokenizing happens before
// the lock is taken. The ready flag is an atomic of its own. While a rebuild
// runs, the ids that other writes touch are recorded, and the rebuild passes
// over them: its copy, scanned earlier, is older than theirs (or deleted).
#pragma once

#include <absl/container/flat_hash_set.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard/clipboard_item.hpp"
#include "clipboard/history_rows.hpp"
#include "clipboard/text_keyed_ids.hpp"
#include "clipboard/token_dictionary.hpp"
#include "records/clipboard.hpp"
#include "records/datetime.hpp"
#include "vellum/vellum.hpp"

namespace mq::db {

// Which items a page, count or search keeps: of one group (none: any), and
// favourites only.
struct ClipboardFilter {
  std::optional<records::ClipboardGroup> group;
  bool favorites_only = false;
};

// One row of the history.
struct ClipboardEntry {
  std::string id;
  records::UtcTime created;
  bool favorite = false;
  friend bool operator==(const ClipboardEntry&, const ClipboardEntry&) = default;
};

class ClipboardIndex {
 public:
  ClipboardIndex();
  ClipboardIndex(const ClipboardIndex&) = delete;
  ClipboardIndex& operator=(const ClipboardIndex&) = delete;

  // False until the first rebuild has finished; never false again after.
  bool is_ready() const { return ready_.load(std::memory_order_acquire); }

  // Indexes the item `id` (replacing what was indexed for it) with the
  // tokens of `text` and of `note`, as the newest addition.
  void add(std::string_view id, std::string_view text, std::optional<std::string_view> note,
           records::ClipboardGroup group, bool favorite, records::UtcTime created);
  // Takes the item out; an id not indexed is no error.
  void remove(std::string_view id);
  // Takes every item out. Readiness is kept.
  void clear();

  // The ids of the newest `cap` items that match `query` and `filter`,
  // newest first.
  std::vector<std::string> search(std::string_view query, std::uint64_t cap, const ClipboardFilter& filter = {}) const;
  // How many items match, counting up to `cap`.
  std::uint64_t count_matches(std::string_view query, const ClipboardFilter& filter, std::uint64_t cap) const;

  // The ids of a history page: rows of the filter, newest first, after
  // `offset` of them, at most `limit` (0: all).
  std::vector<std::string> list(std::uint64_t limit, std::uint64_t offset, const ClipboardFilter& filter) const;
  // The number of rows of the filter.
  std::uint64_t count(const ClipboardFilter& filter) const;
  // The whole history, newest first.
  std::vector<ClipboardEntry> entries() const;

  // Empties the index and indexes every item stored under "clipboard:" in
  // key order, not ready meanwhile; then it is ready. Items that do not read
  // are passed over. Returns how many items it indexed; a scan that ends on
  // failed reads leaves the index ready with what it got and returns the
  // store's error text. Rebuilds run one at a time.
  ClipboardResult<std::uint64_t> rebuild(const vellum::Tree& store);

 private:
  struct Doc {
    std::string id;
    std::vector<std::uint32_t> tokens;  // sorted token ids
    HistoryRow row;
  };
  struct IdOf {
    const ClipboardIndex* index;
    std::string_view operator()(std::uint32_t doc) const { return index->docs_[doc].id; }
  };
  // The lower-cased texts of an addition and their distinct tokens, views
  // into those texts (so it stays where it is made).
  struct Tokens {
    Tokens(std::string_view text, std::optional<std::string_view> note);
    Tokens(const Tokens&) = delete;
    Tokens& operator=(const Tokens&) = delete;
    std::string text;
    std::string note;
    std::vector<std::string_view> distinct;
  };

  // The parts below run under the exclusive lock.
  void add_locked(std::string_view id, const Tokens& tokens, unsigned row_class, records::UtcTime created);
  void remove_locked(std::string_view id);
  void clear_locked();
  void note_written(std::string_view id);

  // Calls emit(doc) for up to `cap` documents matching the distinct query
  // tokens and the class mask (the newest when more match), in no defined
  // order. Shared lock held.
  template <class Emit>
  void match(const std::vector<std::string_view>& query, std::uint64_t cap, ClassMask mask, Emit&& emit) const;

  static ClassMask mask_of(const ClipboardFilter& filter);

  std::atomic<bool> ready_{false};
  std::mutex rebuild_mutex_;  // one rebuild at a time

  mutable std::shared_mutex mutex_;
  TokenDictionary tokens_;
  std::vector<Doc> docs_;
  std::vector<std::uint32_t> free_docs_;
  TextKeyedIds<IdOf> doc_ids_;
  HistoryRows rows_;
  std::uint64_t next_seq_ = 0;
  // While a rebuild runs: the ids other writes touched, and whether a clear
  // came (after which the rebuild adds nothing more).
  bool rebuilding_ = false;
  bool cleared_while_rebuilding_ = false;
  absl::flat_hash_set<std::string> written_while_rebuilding_;
};

}  // namespace mq::db
