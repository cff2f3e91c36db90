// Lru: which resident pages to page out, least recently used first, within
// the cache budget.
//
// 256 independent shards; page id pid belongs to shard pid % 256 under the
// index pid / 256, and each shard may hold cache_capacity / 256 bytes. A page
// is charged its size in the log (Page::total_log_size), rounded up to a
// power of two.
//
// Recording an access never waits: the access goes as one 64-bit record into
// the shard's access queue, a lock-free list of blocks of 64 records. The
// thread that finds a block full installs the next one and then drains every
// full block into the shard's recency list under the shard's try-lock; a
// thread that cannot take the lock leaves the work to the holder or to the
// next thread that fills a block. So accesses take effect in batches of 64,
// and a shard evicts only when a block of its accesses is drained. A shard
// always keeps at least one page, so a page larger than a shard stays.
//
// Access record: bits 0..55 the index, bits 56..63 the size class plus one
// (class c charges 2^c bytes). A record of 0 marks a slot that is claimed but
// not yet written; the plus one keeps every written record non-zero, even for
// index 0 with a charge of 1 byte, so the drainer's wait for a written slot
// always ends.
//
// Thread-safety: access() may be called from any thread at once, pinned to
// an epoch (drained blocks are freed through the guard, because other
// threads may still be claiming slots in them). The recency lists are
// touched only under their shard's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "vellum/ebr.hpp"
#include "vellum/error.hpp"
#include "vellum/page_id.hpp"

namespace vellum {

class Lru {
 public:
  static constexpr uint64_t kShards = 256;
  static constexpr uint64_t kMinCapacity = kShards;

  // The cache for `cache_capacity` bytes; Unsupported below 256 bytes.
  static StoreResult<std::unique_ptr<Lru>> create(uint64_t cache_capacity);

  explicit Lru(uint64_t cache_capacity);
  ~Lru();
  Lru(const Lru&) = delete;
  Lru& operator=(const Lru&) = delete;

  // Records that `pid`, charged `size` log bytes, was just read or written.
  // Returns the pages to page out (usually none).
  std::vector<PageId> access(PageId pid, uint64_t size, const ebr::Guard& guard);

  // The bytes a page of `size` log bytes is charged: the next power of two,
  // 1 for sizes 0 and 1.
  static uint64_t charge(uint64_t size);

 private:
  class Shard;
  std::vector<std::unique_ptr<Shard>> shards_;
};

}  // namespace vellum
