/*
 * Keeps rows sorted across a list of bounded chunks and updates the class counts with each change.
 * Insert and erase both start from chunk_for, then search inside the chunk it finds. Insert splits
 * a chunk that outgrows the limit; erase drops an empty one or merges a small one. No chunk may
 * stay empty between calls, because chunk_for reads the last row of the chunks it probes.
 */
#include "clipboard/history_rows.hpp"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace mq::db {

std::uint64_t HistoryRows::Chunk::count(ClassMask mask) const {
  std::uint64_t n = 0;
  for (unsigned c = 0; c < kRowClasses; ++c) {
    if (mask >> c & 1) n += counts[c];
  }
  return n;
}

std::vector<HistoryRows::Chunk>::iterator HistoryRows::chunk_for(const HistoryRow& row) {
  return std::partition_point(chunks_.begin(), chunks_.end(),
                              [&](const Chunk& chunk) { return history_before(chunk.rows.back(), row); });
}

void HistoryRows::insert(const HistoryRow& row) {
  auto chunk = chunk_for(row);
  if (chunk == chunks_.end()) {
    // After every row: the last chunk takes it, or a first chunk is made.
    if (chunks_.empty() || chunks_.back().rows.size() >= kMaxChunk) {
      // A full last chunk is not split for a row at the very end; the new chunk gets its row just
      // below, before anything searches it.
      chunk = chunks_.insert(chunks_.end(), Chunk{});
    } else {
      chunk = std::prev(chunks_.end());
    }
  }
  auto& rows = chunk->rows;
  rows.insert(std::lower_bound(rows.begin(), rows.end(), row, history_before), row);
  ++chunk->counts[row.row_class()];
  ++counts_[row.row_class()];
  ++size_;

  if (rows.size() > kMaxChunk) {
    // Split in halves; the upper half becomes the next chunk.
    Chunk upper;
    // At 513 rows the lower half keeps 256 and the upper takes 257.
    const auto middle = rows.begin() + static_cast<std::ptrdiff_t>(rows.size() / 2);
    upper.rows.reserve(kMaxChunk);
    upper.rows.assign(middle, rows.end());
    rows.erase(middle, rows.end());
    for (const HistoryRow& moved : upper.rows) {
      --chunk->counts[moved.row_class()];
      ++upper.counts[moved.row_class()];
    }
    // This may reallocate chunks_, so chunk and rows must not be used afterwards.
    chunks_.insert(std::next(chunk), std::move(upper));
  }
}

void HistoryRows::erase(const HistoryRow& row) {
  auto chunk = chunk_for(row);
  assert(chunk != chunks_.end());
  auto& rows = chunk->rows;
  // The search compares time and seq_and_class, so row must carry the values it was inserted with.
  const auto at = std::lower_bound(rows.begin(), rows.end(), row, history_before);
  assert(at != rows.end() && at->seq_and_class == row.seq_and_class);
  rows.erase(at);
  --chunk->counts[row.row_class()];
  --counts_[row.row_class()];
  --size_;

  if (rows.empty()) {
    chunks_.erase(chunk);
    return;
  }
  // A chunk down to a quarter merges into a neighbour that has room.
  if (rows.size() > kMaxChunk / 4) return;
  // Appending keeps the order only because from directly follows into.
  const auto merge = [&](std::vector<Chunk>::iterator into, std::vector<Chunk>::iterator from) {
    into->rows.insert(into->rows.end(), from->rows.begin(), from->rows.end());
    for (unsigned c = 0; c < kRowClasses; ++c) into->counts[c] += from->counts[c];
    chunks_.erase(from);
  };
  // A chunk of 128 rows can join a neighbour of up to 384; the next chunk is tried first.
  if (auto next = std::next(chunk); next != chunks_.end() && rows.size() + next->rows.size() <= kMaxChunk) {
    merge(chunk, next);
  } else if (chunk != chunks_.begin() && std::prev(chunk)->rows.size() + rows.size() <= kMaxChunk) {
    merge(std::prev(chunk), chunk);
  }
}

void HistoryRows::clear() {
  chunks_.clear();
  counts_ = {};
  size_ = 0;
}

std::uint64_t HistoryRows::count(ClassMask mask) const {
  std::uint64_t n = 0;
  for (unsigned c = 0; c < kRowClasses; ++c) {
    if (mask >> c & 1) n += counts_[c];
  }
  return n;
}

}  // namespace mq::db
