/*
 * Stores a set of ids inline, as a sorted vector or as a bitmap, and converts between the forms as
 * ids come and go. Sizes 0 and 1 use no Many block; from 2 on, a non-empty bits vector marks the
 * bitmap form, so each conversion must empty the side it leaves. Insert and erase change the set
 * first and then decide whether its form still fits.
 */
#include "clipboard/posting_list.hpp"

#include <algorithm>
#include <cassert>

namespace mq::db {
namespace {

// Below this many ids the vector form is kept whatever the density.
constexpr std::uint32_t kBitmapMinimum = 1024;

bool test_bit(const std::vector<std::uint64_t>& bits, std::uint32_t doc) {
  const std::size_t word = doc / 64;
  return word < bits.size() && (bits[word] >> (doc % 64) & 1) != 0;
}

}  // namespace

void PostingList::insert(std::uint32_t doc) {
  assert(!contains(doc));
  if (size_ == 0) {
    single_ = doc;
  } else if (size_ == 1) {
    many_ = std::make_unique<Many>();
    many_->sorted = {std::min(single_, doc), std::max(single_, doc)};
  } else if (!many_->bits.empty()) {
    if (doc / 64 >= many_->bits.size()) many_->bits.resize(doc / 64 + 1);
    many_->bits[doc / 64] |= std::uint64_t{1} << (doc % 64);
  } else {
    auto& sorted = many_->sorted;
    sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), doc), doc);
  }
  ++size_;
  // A vector at least as large as a bitmap over its ids becomes the bitmap.
  if (size_ >= kBitmapMinimum && many_->bits.empty() &&
      std::uint64_t{size_} * 32 >= std::uint64_t{many_->sorted.back()} + 1) {
    // With 1024 ids, 1024 * 32 is 32768, so the switch needs a largest id of 32767 or less.
    to_bitmap();
  }
}

void PostingList::erase(std::uint32_t doc) {
  assert(contains(doc));
  --size_;
  if (size_ == 0) return;
  if (!many_->bits.empty()) {
    // With a largest id of 63999 the bitmap has 1000 words: the vector becomes it at 2000 ids, and
    // it turns back only at 999. The gap keeps single changes near a limit from converting back
    // and forth.
    many_->bits[doc / 64] &= ~(std::uint64_t{1} << (doc % 64));
    // Back to the vector once it would take half the bitmap's room.
    if (size_ < kBitmapMinimum / 2 || size_ < many_->bits.size()) to_vector();
  } else {
    auto& sorted = many_->sorted;
    sorted.erase(std::lower_bound(sorted.begin(), sorted.end(), doc));
  }
  if (size_ == 1) {
    // A bitmap has turned back into the vector well before this, below 512 ids, so sorted holds
    // the last id.
    single_ = many_->sorted.front();
    many_.reset();
  }
}

bool PostingList::contains(std::uint32_t doc) const {
  if (size_ == 0) return false;
  if (size_ == 1) return single_ == doc;
  if (!many_->bits.empty()) return test_bit(many_->bits, doc);
  return std::binary_search(many_->sorted.begin(), many_->sorted.end(), doc);
}

void PostingList::set_bits(std::vector<std::uint64_t>& bitmap) const {
  if (many_ && !many_->bits.empty()) {
    assert(bitmap.size() >= many_->bits.size());
    for (std::size_t w = 0; w < many_->bits.size(); ++w) bitmap[w] |= many_->bits[w];
    return;
  }
  for_each([&](std::uint32_t doc) { bitmap[doc / 64] |= std::uint64_t{1} << (doc % 64); });
}

void PostingList::to_bitmap() {
  auto& bits = many_->bits;
  bits.assign(many_->sorted.back() / 64 + 1, 0);
  for (std::uint32_t doc : many_->sorted) bits[doc / 64] |= std::uint64_t{1} << (doc % 64);
  // Swapping with an empty vector frees the storage, which clear() would keep.
  std::vector<std::uint32_t>().swap(many_->sorted);
}

void PostingList::to_vector() {
  auto& sorted = many_->sorted;
  sorted.reserve(size_);
  // Bits are visited in ascending order, so the vector comes out sorted.
  for_each_bit(many_->bits, [&](std::uint32_t doc) { sorted.push_back(doc); });
  std::vector<std::uint64_t>().swap(many_->bits);
}

}  // namespace mq::db
