// TriggerList: the trigger list's entries in order, held in shared blocks.
//
// A block is the entries one snippet gives under one group. A list built
// after a small library change shares every block that did not change with
// the list before it, so a rebuild copies pointers rather than whole
// entries, file contents included. Readers see one flat sequence: size,
// indexing (a binary search over the blocks), front, back and iteration.
//
// Thread-safety: a list is immutable once published (the trigger list hands
// out a shared_ptr<const TriggerList>); blocks are never changed after they
// are appended, so lists may share them across threads.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "records/library.hpp"

namespace mq::db {

class TriggerList {
 public:
  using Block = std::vector<records::TriggerEntry>;
  using BlockPtr = std::shared_ptr<const Block>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = records::TriggerEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const records::TriggerEntry*;
    using reference = const records::TriggerEntry&;

    const_iterator() = default;
    reference operator*() const { return (*(*block_))[entry_]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      if (++entry_ == (*block_)->size()) {
        ++block_;
        entry_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.block_ == b.block_ && a.entry_ == b.entry_;
    }

   private:
    friend class TriggerList;
    using BlockIter = std::vector<BlockPtr>::const_iterator;
    explicit const_iterator(BlockIter block) : block_(block) {}
    BlockIter block_{};
    std::size_t entry_ = 0;
  };

  TriggerList() = default;
  // A list of one block holding `entries`, for lists made by hand.
  TriggerList(std::initializer_list<records::TriggerEntry> entries) : TriggerList(Block(entries)) {}
  explicit TriggerList(Block entries) { append(std::make_shared<const Block>(std::move(entries))); }

  std::size_t size() const { return ends_.empty() ? 0 : ends_.back(); }
  bool empty() const { return blocks_.empty(); }
  const records::TriggerEntry& operator[](std::size_t index) const;
  const records::TriggerEntry& front() const { return blocks_.front()->front(); }
  const records::TriggerEntry& back() const { return blocks_.back()->back(); }
  const_iterator begin() const { return const_iterator(blocks_.begin()); }
  const_iterator end() const { return const_iterator(blocks_.end()); }

  // Appends the entries of `block` (nothing for an empty or null block).
  void append(BlockPtr block);
  void reserve_blocks(std::size_t blocks);
  std::size_t block_count() const { return blocks_.size(); }

  // Entry by entry.
  friend bool operator==(const TriggerList& a, const TriggerList& b);

 private:
  std::vector<BlockPtr> blocks_;   // none empty
  std::vector<std::size_t> ends_;  // ends_[k]: the entries in blocks 0..k
};

}  // namespace mq::db
