// A started page cache on a MemoryFs folder, as a new store has it: META as
// page 0, COUNTER as page 1.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "log_fixture.hpp"
#include "vellum/pagecache/pagecache.hpp"

namespace vellum::testing {

struct PageCacheFixture {
  explicit PageCacheFixture(uint64_t segment_size = 4096, uint64_t cache_capacity = 1 << 20) : disk(segment_size) {
    disk.config.edit().cache_capacity = cache_capacity;
    auto created = PageCache::create(disk.running, disk.start());
    if (!created) std::abort();
    cache = std::move(created).value();
    auto guard = ebr::pin();
    if (!cache->ensure_meta_and_counter(guard)) std::abort();
  }

  LogFixture disk;
  std::shared_ptr<PageCache> cache;
};

// A leaf over the whole key space holding key -> "v:" + key for each key.
inline Node leaf_of(const std::vector<std::string>& keys) {
  Node node;
  Leaf leaf;
  for (const auto& key : keys) {
    leaf.keys.emplace_back(key);
    leaf.values.emplace_back("v:" + key);
  }
  node.data = std::move(leaf);
  return node;
}

inline std::vector<std::string> keys_of(const Node& node) {
  std::vector<std::string> keys;
  for (const IVec& key : node.data.keys()) keys.emplace_back(key.as_string_view());
  return keys;
}

}  // namespace vellum::testing
