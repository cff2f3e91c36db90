// Eight threads insert, remove and read random keys against an ordered-map
// model, on a cache so small that pages are paged out and pulled back all
// the time, and on small segments that fill, roll and get cleaned. After each
// round the whole tree is walked and compared with the model.
//
// Each thread owns the keys whose number is its own modulo 8, so that every
// result is predictable, while the keys of all threads interleave in the
// same leaves. The seed is printed; VELLUM_TREE_SEED repeats a run.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <thread>

#include "pagecache/pagecache_fixture.hpp"
#include "tree_walk.hpp"
#include "vellum/tree.hpp"

namespace vellum {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 5;
constexpr int kOpsPerRound = 1500;
constexpr int kKeys = 8000;

using Model = std::map<std::string, std::string>;

uint64_t seed_from_env() {
  if (const char* text = std::getenv("VELLUM_TREE_SEED")) return std::strtoull(text, nullptr, 10);
  return std::random_device{}();
}

// Keys of varied lengths with shared prefixes, so that nodes compress them.
std::string key_of(int number) {
  static const char* const kPrefixes[] = {"", "note/", "clipboard:item:"};
  return fmt::format("{}{:05}", kPrefixes[number % 3], number);
}

std::string value_of(std::mt19937_64& rng) {
  // Now and then a value that makes its node a blob of the 4 KiB segments.
  const size_t length = rng() % 50 == 0 ? 1200 + rng() % 500 : rng() % 40;
  return std::string(length, static_cast<char>('a' + rng() % 26));
}

std::string text(const std::optional<IVec>& value) {
  return value ? std::string(value->as_string_view()) : std::string("<none>");
}

void run_thread(TreeInner& tree, Model& model, int thread, uint64_t seed) {
  std::mt19937_64 rng(seed * 31 + thread);
  for (int op = 0; op < kOpsPerRound; ++op) {
    const int number = static_cast<int>(rng() % (kKeys / kThreads)) * kThreads + thread;
    const std::string key = key_of(number);
    const Bytes key_bytes = IVec::as_bytes(key);
    const auto it = model.find(key);
    const std::string expected = it == model.end() ? "<none>" : it->second;
    const unsigned dice = rng() % 10;
    if (dice < 5) {
      const std::string value = value_of(rng);
      auto previous = tree.insert(key_bytes, IVec(value));
      ASSERT_TRUE(previous) << previous.error().debug_string();
      ASSERT_EQ(text(*previous), expected) << "insert " << key;
      model[key] = value;
    } else if (dice < 8) {
      auto removed = tree.remove(key_bytes);
      ASSERT_TRUE(removed) << removed.error().debug_string();
      ASSERT_EQ(text(*removed), expected) << "remove " << key;
      model.erase(key);
    } else {
      auto got = tree.get(key_bytes);
      ASSERT_TRUE(got) << got.error().debug_string();
      ASSERT_EQ(text(*got), expected) << "get " << key;
    }
  }
}

void run_model(uint64_t cache_capacity, uint64_t seed) {
  SCOPED_TRACE(fmt::format("cache {} bytes, VELLUM_TREE_SEED={}", cache_capacity, seed));
  testing::PageCacheFixture fx(4096, cache_capacity);
  std::shared_ptr<TreeInner> tree;
  {
    auto guard = ebr::pin();
    tree = *TreeInner::open(fx.cache, IVec("model"), guard);
  }
  std::vector<Model> models(kThreads);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] { run_thread(*tree, models[t], t, seed + round * 1000); });
    }
    for (auto& thread : threads) thread.join();
    if (::testing::Test::HasFatalFailure()) return;

    Model all;
    for (const Model& model : models) all.insert(model.begin(), model.end());
    const testing::Walk walk = testing::walk_tree(*tree);
    ASSERT_EQ(walk.entries, testing::Entries(all.begin(), all.end())) << "after round " << round;
  }
  ASSERT_TRUE(fx.cache->log().flush());
}

TEST(TreeModelTest, ConcurrentWritersMatchAnOrderedMapWithATinyCache) {
  const uint64_t seed = seed_from_env();
  run_model(256, seed);
}

TEST(TreeModelTest, ConcurrentWritersMatchAnOrderedMapWithA64KiBCache) {
  const uint64_t seed = seed_from_env();
  run_model(64 * 1024, seed);
}

}  // namespace
}  // namespace vellum
