/*
 * Holds the history in memory as numbered documents, linked three ways: from id to document, from
 * token to the documents holding it, and as rows in history order. A write splits its text into
 * tokens first, then changes the three together under the exclusive lock; reads share the lock and
 * copy ids out before releasing it. Searches and counted queries both go through match, which
 * picks between the posting lists and a walk of the rows. A rebuild locks per item, so writes can
 * come in between and are recorded for it to pass over.
 */
#include "clipboard/clipboard_index.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "clipboard/clipboard_tokens.hpp"
#include "text/unicode.hpp"

namespace mq::db {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::db::clipboard_index";

// The classes of one group: its plain and favourite rows.
constexpr ClassMask group_classes(records::ClipboardGroup group) {
  // The two classes of a group are neighbours, the plain one first, so two bits shifted to the
  // plain class cover both: a plain class of 2 gives 0b1100.
  return static_cast<ClassMask>(0b11u << row_class(group, false));
}
// The odd bits are the favourite rows. Combined with a group mask of 0b1100 this leaves 0b1000.
constexpr ClassMask kFavoriteClasses = 0b101010;

using Bitmap = std::vector<std::uint64_t>;

// One word more than bound / 64, so indexes below `bound` fit and a bound of 0 still gives a word.
// test and set do not check the range. For bound 130 there are 3 words, and bit 129 is bit 1 of
// the third.
Bitmap bitmap_of(std::size_t bound) { return Bitmap(bound / 64 + 1, 0); }
bool test(const Bitmap& bits, std::uint32_t i) { return (bits[i / 64] >> (i % 64) & 1) != 0; }
void set(Bitmap& bits, std::uint32_t i) { bits[i / 64] |= std::uint64_t{1} << (i % 64); }

}  // namespace

ClipboardIndex::Tokens::Tokens(std::string_view raw_text, std::optional<std::string_view> raw_note)
    : text(text::to_lower(raw_text)), note(raw_note ? text::to_lower(*raw_note) : std::string()) {
  // The tokens are views into this object's lowered copies, not into the arguments. Text and note
  // share one list, and sorting brings equal tokens together for unique, so a token found in both
  // counts once.
  append_tokens(text, distinct);
  append_tokens(note, distinct);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
}

// doc_ids_ holds document numbers and gets their id text through this pointer into docs_, which
// ties it to this one object.
ClipboardIndex::ClipboardIndex() : doc_ids_(IdOf{this}) {}

ClassMask ClipboardIndex::mask_of(const ClipboardFilter& filter) {
  ClassMask mask = kAllClasses;
  // Group and favourites narrow the mask by intersection; an empty filter keeps every class.
  if (filter.group) mask &= group_classes(*filter.group);
  if (filter.favorites_only) mask &= kFavoriteClasses;
  return mask;
}

// ---------------------------------------------------------------- writes

void ClipboardIndex::add(std::string_view id, std::string_view text, std::optional<std::string_view> note,
                         records::ClipboardGroup group, bool favorite, records::UtcTime created) {
  const Tokens tokens(text, note);
  std::unique_lock lock(mutex_);
  // Recorded under the same lock as the change, so the rebuild cannot put its older copy in
  // between the two.
  note_written(id);
  add_locked(id, tokens, row_class(group, favorite), created);
}

void ClipboardIndex::remove(std::string_view id) {
  std::unique_lock lock(mutex_);
  note_written(id);
  remove_locked(id);
}

void ClipboardIndex::clear() {
  std::unique_lock lock(mutex_);
  if (rebuilding_) cleared_while_rebuilding_ = true;
  clear_locked();
}

void ClipboardIndex::note_written(std::string_view id) {
  // Expects the exclusive lock. Outside a rebuild nothing is recorded, so the set does not grow
  // with ordinary writes.
  if (rebuilding_) written_while_rebuilding_.emplace(id);
}

void ClipboardIndex::add_locked(std::string_view id, const Tokens& tokens, unsigned row_class,
                                records::UtcTime created) {
  std::uint32_t doc;
  if (auto found = doc_ids_.find(id)) {
    doc = *found;
    // The old row has to leave while docs_ still holds it, as d.row is overwritten below.
    rows_.erase(docs_[doc].row);
  } else {
    // Freed numbers are used again before docs_ grows. Its size bounds the document numbers, and
    // with them the bitmap in match.
    if (free_docs_.empty()) {
      doc = static_cast<std::uint32_t>(docs_.size());
      docs_.emplace_back();
    } else {
      doc = free_docs_.back();
      free_docs_.pop_back();
    }
    // The id must be in place before the insert, which reads it through docs_.
    docs_[doc].id = id;
    doc_ids_.insert(doc);
  }

  std::vector<std::uint32_t> ids;
  ids.reserve(tokens.distinct.size());
  // New tokens get their ids before old ones are released. A fresh token has no documents yet, but
  // the merge below releases just tokens missing from `ids`, so it is not dropped.
  for (std::string_view token : tokens.distinct) ids.push_back(tokens_.intern(token));
  std::sort(ids.begin(), ids.end());

  // Only the tokens that changed touch their posting lists: re-adding the
  // same text (a move to the top) changes none.
  Doc& d = docs_[doc];
  // Merges two ascending lists without duplicates. With old {2, 5, 9} and new {5, 7}: 2 is taken
  // out, 5 is left alone, 7 is put in, 9 is taken out. A new or reused document starts with no
  // tokens, so all of its tokens are inserted.
  auto old = d.tokens.begin();
  auto now = ids.begin();
  while (old != d.tokens.end() || now != ids.end()) {
    if (now == ids.end() || (old != d.tokens.end() && *old < *now)) {
      tokens_.postings(*old).erase(doc);
      tokens_.release_if_unused(*old++);
    } else if (old == d.tokens.end() || *now < *old) {
      tokens_.postings(*now++).insert(doc);
    } else {
      ++old;
      ++now;
    }
  }
  d.tokens = std::move(ids);
  d.row = HistoryRow(created, doc, next_seq_++, row_class);
  rows_.insert(d.row);
}

void ClipboardIndex::remove_locked(std::string_view id) {
  const auto found = doc_ids_.find(id);
  if (!found) return;
  const std::uint32_t doc = *found;
  Doc& d = docs_[doc];
  for (std::uint32_t token : d.tokens) {
    tokens_.postings(token).erase(doc);
    tokens_.release_if_unused(token);
  }
  rows_.erase(d.row);
  doc_ids_.erase(doc);  // hashes the id: before it goes
  // Emptying the token list matters for reuse: add_locked would otherwise take leftover tokens for
  // ones the next item already has.
  d = Doc{};
  free_docs_.push_back(doc);
}

void ClipboardIndex::clear_locked() {
  // Cleared ahead of docs_, through which its entries are resolved. The swaps below also give the
  // memory back, and next_seq_ keeps counting.
  doc_ids_.clear();
  tokens_.clear();
  std::vector<Doc>().swap(docs_);
  std::vector<std::uint32_t>().swap(free_docs_);
  rows_.clear();
}

// ---------------------------------------------------------------- reads

template <class Emit>
void ClipboardIndex::match(const std::vector<std::string_view>& query, std::uint64_t cap, ClassMask mask,
                           Emit&& emit) const {
  // The cap test is needed for the walk below, which emits a row before it compares the count with
  // the cap.
  if (query.empty() || cap == 0) return;
  // Per query token: the index tokens that contain it, and how many
  // documents those hold at most.
  struct Part {
    std::vector<std::uint32_t> tokens;
    // A sum of posting list sizes, so a document with two matching tokens counts twice: if "ell"
    // finds "hello" in 3 documents and "shell" in 4, the estimate is 7, though there may be just 4
    // documents.
    std::uint64_t estimate = 0;
  };
  std::vector<Part> parts(query.size());
  for (std::size_t i = 0; i < query.size(); ++i) {
    tokens_.for_each_containing(query[i], [&](std::uint32_t token) {
      parts[i].tokens.push_back(token);
      parts[i].estimate += tokens_.postings(token).size();
    });
    // Every query token must be found, so one without an index token ends the search.
    if (parts[i].tokens.empty()) return;
  }
  // The smallest match set drives; each candidate is checked against the
  // others through its own tokens.
  std::iter_swap(parts.begin(), std::min_element(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
                   return a.estimate < b.estimate;
                 }));
  std::vector<Bitmap> others;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // Marks by token id, so testing a document costs one bit lookup per token it holds. With a
    // single query token `others` is empty and each candidate passes.
    Bitmap& bits = others.emplace_back(bitmap_of(tokens_.id_bound()));
    for (std::uint32_t token : parts[i].tokens) set(bits, token);
  }
  const auto matches_others = [&](std::uint32_t doc) {
    const std::vector<std::uint32_t>& held = docs_[doc].tokens;
    return std::all_of(others.begin(), others.end(), [&](const Bitmap& bits) {
      return std::any_of(held.begin(), held.end(), [&](std::uint32_t token) { return test(bits, token); });
    });
  };

  const Part& driver = parts.front();
  // Posting lists serve when the cap cannot be exceeded or the estimate is at most an eighth of
  // the history. With 10000 rows and a cap of 500, an estimate of 1250 still uses them, while 1251
  // walks the rows.
  if (driver.estimate <= cap || driver.estimate * 8 <= rows_.size()) {
    // Few candidates: take them from the posting lists; when more than
    // `cap` match, keep the newest.
    std::vector<std::uint32_t> candidates;
    candidates.reserve(driver.estimate);
    for (std::uint32_t token : driver.tokens) {
      tokens_.postings(token).for_each([&](std::uint32_t doc) { candidates.push_back(doc); });
    }
    // A document can stand in several of the driver's lists; left in twice it would be emitted and
    // counted twice.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    std::erase_if(candidates, [&](std::uint32_t doc) {
      return (mask >> docs_[doc].row.row_class() & 1) == 0 || !matches_others(doc);
    });
    if (candidates.size() > cap) {
      const auto keep = candidates.begin() + static_cast<std::ptrdiff_t>(cap);
      // Moves the newest `cap` to the front without sorting them, which is why search sorts what
      // it receives.
      std::nth_element(candidates.begin(), keep, candidates.end(), [&](std::uint32_t a, std::uint32_t b) {
        return history_before(docs_[a].row, docs_[b].row);
      });
      candidates.erase(keep, candidates.end());
    }
    for (std::uint32_t doc : candidates) emit(doc);
    return;
  }
  // Many candidates: walk the history newest first until `cap` match.
  Bitmap driving = bitmap_of(docs_.size());
  for (std::uint32_t token : driver.tokens) tokens_.postings(token).set_bits(driving);
  std::uint64_t emitted = 0;
  rows_.walk(mask, 0, [&](const HistoryRow& row) {
    if (!test(driving, row.doc) || !matches_others(row.doc)) return true;
    emit(row.doc);
    return ++emitted < cap;
  });
}

std::vector<std::string> ClipboardIndex::search(std::string_view query, std::uint64_t cap,
                                                const ClipboardFilter& filter) const {
  const Tokens tokens(query, std::nullopt);
  std::vector<std::uint32_t> docs;
  std::shared_lock lock(mutex_);
  match(tokens.distinct, cap, mask_of(filter), [&](std::uint32_t doc) { docs.push_back(doc); });
  // match emits in no fixed order, so the documents are put in history order here, under the same
  // lock as the rows they are compared by.
  std::sort(docs.begin(), docs.end(),
            [&](std::uint32_t a, std::uint32_t b) { return history_before(docs_[a].row, docs_[b].row); });
  std::vector<std::string> ids;
  ids.reserve(docs.size());
  for (std::uint32_t doc : docs) ids.push_back(docs_[doc].id);
  return ids;
}

std::uint64_t ClipboardIndex::count_matches(std::string_view query, const ClipboardFilter& filter,
                                            std::uint64_t cap) const {
  const Tokens tokens(query, std::nullopt);
  std::uint64_t n = 0;
  std::shared_lock lock(mutex_);
  match(tokens.distinct, cap, mask_of(filter), [&](std::uint32_t) { ++n; });
  return n;
}

std::vector<std::string> ClipboardIndex::list(std::uint64_t limit, std::uint64_t offset,
                                              const ClipboardFilter& filter) const {
  std::vector<std::string> ids;
  std::shared_lock lock(mutex_);
  rows_.walk(mask_of(filter), offset, [&](const HistoryRow& row) {
    ids.push_back(docs_[row.doc].id);
    // Tested after the push, so a limit of 3 stops at the third id.
    return limit == 0 || ids.size() < limit;
  });
  return ids;
}

std::uint64_t ClipboardIndex::count(const ClipboardFilter& filter) const {
  std::shared_lock lock(mutex_);
  return rows_.count(mask_of(filter));
}

std::vector<ClipboardEntry> ClipboardIndex::entries() const {
  std::shared_lock lock(mutex_);
  std::vector<ClipboardEntry> entries;
  entries.reserve(rows_.size());
  rows_.walk(kAllClasses, 0, [&](const HistoryRow& row) {
    entries.push_back({docs_[row.doc].id, row.created(), row_class_favorite(row.row_class())});
    return true;
  });
  return entries;
}

// ---------------------------------------------------------------- rebuild

ClipboardResult<std::uint64_t> ClipboardIndex::rebuild(const vellum::Tree& store) {
  std::lock_guard one_at_a_time(rebuild_mutex_);
  // Turned off before the index is emptied, so queries that ask from here on scan the store.
  ready_.store(false, std::memory_order_release);
  {
    std::unique_lock lock(mutex_);
    // Clearing and starting to record happen under one lock. An item added to the index before
    // this was stored earlier still, so the scan can find it; one added later is recorded.
    clear_locked();
    rebuilding_ = true;
    cleared_while_rebuilding_ = false;
  }
  std::uint64_t added = 0;
  auto scanned = scan_clipboard_items(store, [&](records::ClipboardItem&& item) {
    const Tokens tokens(indexed_text(item), item.note);
    std::unique_lock lock(mutex_);
    // A write since the scan began holds a newer state than this copy.
    if (cleared_while_rebuilding_ || written_while_rebuilding_.contains(item.id)) return;
    add_locked(item.id, tokens, row_class(item.group, item.favorite), item.create_time);
    // Counts what the scan added; items indexed by other writes meanwhile are not included.
    ++added;
  });
  {
    std::unique_lock lock(mutex_);
    rebuilding_ = false;
    // Ids left in the set would make the next rebuild pass over those items.
    absl::flat_hash_set<std::string>().swap(written_while_rebuilding_);
  }
  // Release pairs with the acquire in is_ready, so a thread that sees true also sees the index
  // filled before it.
  ready_.store(true, std::memory_order_release);
  MQ_INFO(kTarget, "[ClipboardIndex] Index ready with {} documents", added);
  if (!scanned) return base::unexpected(std::move(scanned).error());
  return added;
}

}  // namespace mq::db
