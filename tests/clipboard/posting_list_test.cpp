// Posting lists in all three forms, against a std::set.
#include "clipboard/posting_list.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace mq::db {
namespace {

// Compares every way of reading the list with the model: the size, the walk, the bits and the
// single lookups. A std::set iterates in ascending order, so the walk must as well.
void expect_same(const PostingList& list, const std::set<std::uint32_t>& model) {
  ASSERT_EQ(list.size(), model.size());
  std::vector<std::uint32_t> seen;
  list.for_each([&](std::uint32_t doc) { seen.push_back(doc); });
  EXPECT_EQ(seen, std::vector<std::uint32_t>(model.begin(), model.end()));
  // 65 words, one more than the 4096 bits need. Document 130, for example, is bit 2 of word 2.
  std::vector<std::uint64_t> bits(4096 / 64 + 1, 0);
  list.set_bits(bits);
  for (std::uint32_t doc = 0; doc < 4096; ++doc) {
    ASSERT_EQ((bits[doc / 64] >> (doc % 64) & 1) != 0, model.contains(doc)) << doc;
    ASSERT_EQ(list.contains(doc), model.contains(doc)) << doc;
  }
}

TEST(PostingListTest, GrowsIntoABitmapAndThinsBackToAVector) {
  // Dense ids (every other one below 4096) pass the bitmap threshold; then
  // most go again, with checks along the way at every form.
  PostingList list;
  std::set<std::uint32_t> model;
  std::mt19937 rng(7);
  std::vector<std::uint32_t> ids;
  for (std::uint32_t i = 0; i < 4096; i += 2) ids.push_back(i);
  // The 2048 ids arrive in random order, so inserts fall in the middle of the list and not just at
  // its end.
  std::shuffle(ids.begin(), ids.end(), rng);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    list.insert(ids[i]);
    model.insert(ids[i]);
    // Checks the sizes 1, 2 and 3 one by one, then every 500th step.
    if (i < 3 || i % 500 == 0) expect_same(list, model);
  }
  expect_same(list, model);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    list.erase(ids[i]);
    model.erase(ids[i]);
    // The last three checks come with 2, 1 and 0 ids left.
    if (i % 500 == 0 || ids.size() - i < 4) expect_same(list, model);
  }
  EXPECT_TRUE(list.empty());
}

TEST(PostingListTest, RandomInsertsAndErases) {
  PostingList list;
  std::set<std::uint32_t> model;
  std::mt19937 rng(11);
  for (int step = 0; step < 20000; ++step) {
    const auto doc = static_cast<std::uint32_t>(rng() % 3000);
    // The model decides the operation, so an id is inserted only when absent and erased only when
    // present.
    if (model.contains(doc)) {
      list.erase(doc);
      model.erase(doc);
    } else {
      list.insert(doc);
      model.insert(doc);
    }
    if (step % 2500 == 0) expect_same(list, model);
  }
  expect_same(list, model);
}

}  // namespace
}  // namespace mq::db
