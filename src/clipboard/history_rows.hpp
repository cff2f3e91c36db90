// HistoryRows: the clipboard index's rows (one per indexed item) kept in
// history order at all times, with counts per row class.
//
// History order is newest first by creation time; rows of equal time come
// in the order they were added (a smaller sequence number first). A row's
// class is its group and favourite mark (six classes); a ClassMask selects
// classes, so a filtered page or count never looks at rows of other classes
// more than it must.
//
// The rows sit in chunks of at most kMaxChunk rows, each chunk sorted and
// knowing how many rows of each class it holds. Insert and erase find their
// chunk by binary search and move at most one chunk's rows; skipping to an
// offset passes whole chunks by their counts.
//
// Invariants: chunks are non-empty and in order (every row of a chunk comes
// before every row of the next); each chunk's counts and the totals match
// its rows.
//
// Thread-safety: a plain value; the owner serialises writes against reads.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "records/clipboard.hpp"

namespace mq::db {

inline constexpr unsigned kRowClasses = 6;
using ClassMask = std::uint8_t;
inline constexpr ClassMask kAllClasses = (1u << kRowClasses) - 1;

constexpr unsigned row_class(records::ClipboardGroup group, bool favorite) {
  return static_cast<unsigned>(group) * 2 + (favorite ? 1 : 0);
}
constexpr bool row_class_favorite(unsigned row_class) { return (row_class & 1) != 0; }

struct HistoryRow {
  std::int64_t seconds = 0;  // creation time
  std::uint32_t nanos = 0;
  std::uint32_t doc = 0;            // the item's document id in the index
  std::uint64_t seq_and_class = 0;  // sequence number << 3 | row class

  HistoryRow() = default;
  HistoryRow(records::UtcTime created, std::uint32_t doc, std::uint64_t seq, unsigned row_class)
      : seconds(created.seconds), nanos(created.nanos), doc(doc), seq_and_class(seq << 3 | row_class) {}

  unsigned row_class() const { return static_cast<unsigned>(seq_and_class & 7); }
  records::UtcTime created() const { return {seconds, nanos}; }
};

// True when `a` comes before `b` in history order.
inline bool history_before(const HistoryRow& a, const HistoryRow& b) {
  if (a.seconds != b.seconds) return a.seconds > b.seconds;
  if (a.nanos != b.nanos) return a.nanos > b.nanos;
  return a.seq_and_class < b.seq_and_class;
}

class HistoryRows {
 public:
  static constexpr std::size_t kMaxChunk = 512;

  // `row` must not be held yet (its sequence number is new).
  void insert(const HistoryRow& row);
  // A row equal to `row` must be held.
  void erase(const HistoryRow& row);
  void clear();

  std::uint64_t size() const { return size_; }
  // How many rows of the classes in `mask` are held.
  std::uint64_t count(ClassMask mask) const;

  // Calls fn(row) for the rows of the classes in `mask` in history order,
  // passing over the first `offset` of them, until fn returns false.
  template <class Fn>
  void walk(ClassMask mask, std::uint64_t offset, Fn&& fn) const;

 private:
  struct Chunk {
    std::vector<HistoryRow> rows;
    std::array<std::uint32_t, kRowClasses> counts{};
    std::uint64_t count(ClassMask mask) const;
  };

  // The first chunk whose last row does not come before `row`.
  std::vector<Chunk>::iterator chunk_for(const HistoryRow& row);

  std::vector<Chunk> chunks_;
  std::array<std::uint64_t, kRowClasses> counts_{};
  std::uint64_t size_ = 0;
};

template <class Fn>
void HistoryRows::walk(ClassMask mask, std::uint64_t offset, Fn&& fn) const {
  for (const Chunk& chunk : chunks_) {
    const std::uint64_t here = chunk.count(mask);
    if (offset >= here) {
      offset -= here;
      continue;
    }
    for (const HistoryRow& row : chunk.rows) {
      if ((mask >> row.row_class() & 1) == 0) continue;
      if (offset > 0) {
        --offset;
        continue;
      }
      if (!fn(row)) return;
    }
  }
}

}  // namespace mq::db
