// Segment cleaning end to end, through the store's public face: a store
// that keeps rewriting a few keys reuses its segments, so its data file
// stays a few segments long however much it has written.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "vellum/config.hpp"
#include "fakes/vellum/memory_fs.hpp"
#include "vellum/vellum.hpp"

namespace vellum {
namespace {

TEST(SegmentCleaning, RewritingAFewKeysKeepsTheDataFileAFewSegmentsLong) {
  constexpr uint64_t kSegment = 32 * 1024;
  constexpr int kKeys = 20;
  constexpr int kRounds = 1000;
  auto fs = std::make_shared<fs::MemoryFs>();
  StoreConfig config;
  config.edit().fs = fs;
  config.edit().path = "/store";
  config.edit().segment_size = kSegment;
  // No flusher: cleaning runs on the write path alone, and a flush after
  // every round keeps the log's durable point close behind its writes, so
  // how far segments get reused does not hang on timing.
  config.edit().flush_every_ms.reset();
  auto value = [](int key, int round) { return std::string(300 + key, static_cast<char>('a' + round % 26)); };

  uint64_t largest = 0;
  {
    auto db = config.open();
    ASSERT_TRUE(db) << db.error().to_string();
    for (int round = 0; round < kRounds; ++round) {
      for (int k = 0; k < kKeys; ++k) ASSERT_TRUE(db->insert(fmt::format("key/{:02}", k), value(k, round)));
      ASSERT_TRUE(db->flush());
      largest = std::max(largest, fs->stat("/store/db").value().size);
    }
    for (int k = 0; k < kKeys; ++k) {
      auto got = db->get(fmt::format("key/{:02}", k));
      ASSERT_TRUE(got && *got) << k;
      EXPECT_EQ((*got)->as_string_view(), value(k, kRounds - 1));
    }
  }
  // About 6 KB live and 6 MB of values written, some 400 segments of log:
  // without reuse the file would hold them all; with it, typically 8.
  EXPECT_LE(largest, 32 * kSegment);
}

}  // namespace
}  // namespace vellum
