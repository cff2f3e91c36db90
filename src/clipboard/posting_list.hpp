// PostingList: the set of documents (32-bit ids) that hold one token.
//
// Most tokens of a clipboard history belong to one item (a hash, a number, a
// URL path), a few to very many ("https", "com", "的"). So the set takes the
// smallest of three forms: one id kept inline, a sorted vector of ids, or,
// once it is long and dense enough that a bitmap over the ids is no larger
// than the vector, that bitmap. It goes back to the vector when it thins out
// to half that.
//
// Invariant: size() ids are held; the form matches the size as above.
//
// Thread-safety: a plain value; the owner serialises writes against reads.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace mq::db {

class PostingList {
 public:
  PostingList() = default;
  PostingList(PostingList&&) noexcept = default;
  PostingList& operator=(PostingList&&) noexcept = default;

  std::uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // `doc` must not be held yet.
  void insert(std::uint32_t doc);
  // `doc` must be held.
  void erase(std::uint32_t doc);
  bool contains(std::uint32_t doc) const;

  // Calls fn(doc) for every id, in ascending order.
  template <class Fn>
  void for_each(Fn&& fn) const;

  // Sets the bit of every id in `bitmap`, which must cover them all.
  void set_bits(std::vector<std::uint64_t>& bitmap) const;

 private:
  struct Many {
    std::vector<std::uint32_t> sorted;  // the vector form
    std::vector<std::uint64_t> bits;    // the bitmap form, when not empty
  };

  // Calls fn(doc) for every bit set in `bits`, in ascending order.
  template <class Fn>
  static void for_each_bit(const std::vector<std::uint64_t>& bits, Fn&& fn);

  void to_bitmap();
  void to_vector();

  std::uint32_t size_ = 0;
  std::uint32_t single_ = 0;     // the id while size_ == 1
  std::unique_ptr<Many> many_;   // from two ids on
};

template <class Fn>
void PostingList::for_each(Fn&& fn) const {
  if (size_ == 0) return;
  if (size_ == 1) return fn(single_);
  if (!many_->bits.empty()) return for_each_bit(many_->bits, fn);
  for (std::uint32_t doc : many_->sorted) fn(doc);
}

template <class Fn>
void PostingList::for_each_bit(const std::vector<std::uint64_t>& bits, Fn&& fn) {
  for (std::size_t w = 0; w < bits.size(); ++w) {
    for (std::uint64_t word = bits[w]; word != 0; word &= word - 1) {
      fn(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word))));
    }
  }
}

}  // namespace mq::db
