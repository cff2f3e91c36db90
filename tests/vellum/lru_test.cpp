#include "vellum/lru.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <list>
#include <random>
#include <set>
#include <thread>

namespace vellum {
namespace {

constexpr uint64_t kShards = Lru::kShards;

TEST(LruTest, CapacityBelowOneByteAShardIsRefused) {
  auto refused = Lru::create(255);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            StoreError::unsupported("Please configure the cache capacity to be at least 256 bytes"));
  EXPECT_TRUE(Lru::create(256));
}

TEST(LruTest, ChargesRoundUpToPowersOfTwo) {
  const std::pair<uint64_t, uint64_t> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {4096, 4096}, {4097, 8192}};
  for (const auto& [size, charged] : cases) EXPECT_EQ(Lru::charge(size), charged) << size;
}

// Accesses take effect when a block of 64 fills: the 65th access to a shard
// drains the first 64.
TEST(LruTest, EvictsTheLeastRecentlyUsedPageWhenABlockIsDrained) {
  Lru lru(4096 * kShards);  // 4096 bytes a shard
  auto guard = ebr::pin();
  // Three pages of shard 3, charged 2048 each.
  const PageId a = 3, b = 3 + kShards, c = 3 + 2 * kShards;
  EXPECT_TRUE(lru.access(a, 2000, guard).empty());
  EXPECT_TRUE(lru.access(b, 2048, guard).empty());
  for (int i = 0; i < 62; ++i) EXPECT_TRUE(lru.access(c, 1500, guard).empty()) << i;
  // Another shard's accesses do not count towards this one.
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(lru.access(4, 1, guard).empty());
  EXPECT_EQ(lru.access(b, 2048, guard), std::vector<PageId>{a});
}

TEST(LruTest, ReadingAPageAgainMakesItTheMostRecent) {
  Lru lru(4096 * kShards);
  auto guard = ebr::pin();
  const PageId a = 0, b = kShards, c = 2 * kShards;
  (void)lru.access(a, 2048, guard);
  (void)lru.access(b, 2048, guard);
  (void)lru.access(a, 2048, guard);
  for (int i = 0; i < 61; ++i) (void)lru.access(c, 2048, guard);
  EXPECT_EQ(lru.access(c, 2048, guard), std::vector<PageId>{b});
}

// Page 0 charged 1 byte makes the smallest possible record; the drainer
// must still see it as written.
TEST(LruTest, PageZeroOfSizeZeroIsRecorded) {
  Lru lru(256);  // 1 byte a shard
  auto guard = ebr::pin();
  EXPECT_TRUE(lru.access(0, 0, guard).empty());
  for (int i = 0; i < 63; ++i) EXPECT_TRUE(lru.access(kShards, 1, guard).empty());
  EXPECT_EQ(lru.access(kShards, 1, guard), std::vector<PageId>{0});
}

TEST(LruTest, AShardKeepsOnePageLargerThanItself) {
  Lru lru(256);
  auto guard = ebr::pin();
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(lru.access(7, 1 << 20, guard).empty());
}

// One shard against a plain list model of the recency order: pages read
// again at other sizes, from the middle and the ends of the list, and
// evictions of one or several pages per record.
TEST(LruTest, OneShardEvictsAsAListModelDoes) {
  constexpr uint64_t kCapacity = 1 << 14;
  Lru lru(kCapacity * kShards);
  auto guard = ebr::pin();
  std::mt19937_64 rng(7);

  std::list<std::pair<uint64_t, uint64_t>> model;  // (index, charge), most recent first
  uint64_t total = 0;
  std::vector<uint64_t> pending;  // records of the block being filled
  std::vector<PageId> expected;
  const auto apply = [&](uint64_t index, uint64_t charge) {
    const auto found = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == index; });
    if (found != model.end()) {
      total -= found->second;
      model.erase(found);
    }
    model.emplace_front(index, charge);
    total += charge;
    while (model.size() > 1 && total > kCapacity) {
      total -= model.back().second;
      expected.push_back(model.back().first * kShards + 5);
      model.pop_back();
    }
  };

  for (int i = 0; i < 64 * 40; ++i) {
    const uint64_t index = rng() % 24;
    const uint64_t size = uint64_t{1} << (rng() % 13);
    const std::vector<PageId> evicted = lru.access(index * kShards + 5, size, guard);
    if (pending.size() == 64) {
      expected.clear();
      for (const uint64_t record : pending) apply(record >> 8, uint64_t{1} << (record & 0xFF));
      pending.clear();
      EXPECT_EQ(evicted, expected) << i;
    } else {
      EXPECT_TRUE(evicted.empty()) << i;
    }
    pending.push_back(index << 8 | static_cast<uint64_t>(std::countr_zero(size)));
  }
}

TEST(LruTest, ConcurrentAccessesEvictOnlyAccessedPages) {
  Lru lru(64 * kShards);
  constexpr int kThreads = 8;
  std::vector<std::vector<PageId>> evicted(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937_64 rng(t);
      for (int i = 0; i < 20000; ++i) {
        auto guard = ebr::pin();
        const PageId pid = rng() % 4096;
        for (PageId out : lru.access(pid, rng() % 64, guard)) evicted[t].push_back(out);
      }
    });
  }
  for (auto& t : threads) t.join();
  size_t total = 0;
  for (const auto& list : evicted) {
    total += list.size();
    for (PageId pid : list) EXPECT_LT(pid, 4096u);
  }
  EXPECT_GT(total, 0u);
  ebr::collect();
}

}  // namespace
}  // namespace vellum
