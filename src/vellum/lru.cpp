#include "vellum/lru.hpp"

#include <bit>
#include <thread>

#include "vellum/invariant.hpp"

namespace vellum {
namespace {

constexpr uint64_t kBlockSlots = 64;
constexpr unsigned kClassShift = 56;
constexpr uint64_t kIndexMask = (uint64_t{1} << kClassShift) - 1;

// c such that 2^c is `size` rounded up to a power of two (0 for 0 and 1).
unsigned size_class(uint64_t size) {
  if (size <= 1) return 0;
  if (size > (uint64_t{1} << 63)) return 63;
  return 64 - static_cast<unsigned>(std::countl_zero(size - 1));
}

// One block of the access queue. Slots are claimed by the fetch_add on
// `claimed`; a claimed slot reads 0 until its record is written.
struct Block {
  std::atomic<uint64_t> slots[kBlockSlots] = {};
  std::atomic<uint64_t> claimed{0};
  Block* next_full = nullptr;  // written before the block is pushed onto the full list
};

uint64_t encode(uint64_t index, unsigned cls) { return index | (uint64_t{cls + 1} << kClassShift); }

// Waits for the writer that claimed `slot` to store its record; the claim
// and the store are adjacent, so this is short.
uint64_t await_record(const std::atomic<uint64_t>& slot) {
  for (unsigned spins = 0;; ++spins) {
    const uint64_t record = slot.load(std::memory_order_acquire);
    if (record != 0) return record;
    if (spins >= 64) std::this_thread::yield();
  }
}

}  // namespace

class Lru::Shard {
 public:
  Shard(uint64_t capacity, uint64_t number) : capacity_(capacity), number_(number), current_(new Block()) {}

  ~Shard() {
    delete current_.load(std::memory_order_relaxed);
    for (Block* block = full_.load(std::memory_order_relaxed); block != nullptr;) {
      Block* next = block->next_full;
      delete block;
      block = next;
    }
  }

  std::vector<PageId> access(uint64_t record, const ebr::Guard& guard) {
    if (!enqueue(record)) return {};
    if (locked_.exchange(true, std::memory_order_acquire)) return {};
    std::vector<PageId> evicted = drain(guard);
    VELLUM_CHECK(locked_.exchange(false, std::memory_order_release), "released an LRU shard lock nobody held");
    return evicted;
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  // A page's place in the recency list, linked by index (page ids stay below
  // 2^37, so an index fits 32 bits with kNone to spare). Keeping the list
  // inside one array, rather than in a node allocation per page, keeps a
  // shard's whole list in a few cache lines: a drain moves up to 64 pages,
  // each touching itself and its two neighbours.
  struct Entry {
    uint32_t newer = kNone;
    uint32_t older = kNone;
    uint8_t size_class = 0;  // class + 1 while listed, 0 while not
  };

  static uint64_t charge_of(const Entry& entry) { return uint64_t{1} << (entry.size_class - 1); }

  // Appends the record to the current block. True when this thread found a
  // block full and installed its successor: it is then the one to drain.
  bool enqueue(uint64_t record) {
    bool installed = false;
    for (;;) {
      Block* block = current_.load(std::memory_order_seq_cst);
      const uint64_t slot = block->claimed.fetch_add(1, std::memory_order_acq_rel);
      if (slot < kBlockSlots) {
        block->slots[slot].store(record, std::memory_order_release);
        return installed;
      }
      auto* fresh = new Block();
      Block* expected = block;
      if (current_.compare_exchange_strong(expected, fresh, std::memory_order_seq_cst)) {
        Block* head = full_.load(std::memory_order_relaxed);
        do {
          block->next_full = head;
        } while (!full_.compare_exchange_weak(head, block, std::memory_order_release, std::memory_order_relaxed));
        installed = true;
      } else {
        delete fresh;  // another thread installed one; nobody saw ours
      }
    }
  }

  // Applies every full block, most recently filled first, and evicts while
  // over capacity. The shard lock is held.
  std::vector<PageId> drain(const ebr::Guard& guard) {
    std::vector<PageId> evicted;
    Block* block = full_.exchange(nullptr, std::memory_order_acquire);
    while (block != nullptr) {
      for (const auto& slot : block->slots) apply(await_record(slot), evicted);
      Block* next = block->next_full;
      // Late claimers may still be bumping its count.
      guard.defer_destroy(block);
      block = next;
    }
    return evicted;
  }

  void apply(uint64_t record, std::vector<PageId>& evicted) {
    const uint64_t index = record & kIndexMask;
    const auto size_class = static_cast<uint8_t>(record >> kClassShift);
    if (entries_.size() <= index) entries_.resize(index + 1);
    const auto at = static_cast<uint32_t>(index);
    Entry& entry = entries_[at];
    if (entry.size_class != 0) {
      total_ -= charge_of(entry);
      unlink(at);
    } else {
      ++count_;
    }
    entry.size_class = size_class;
    total_ += charge_of(entry);
    push_front(at);
    while (count_ > 1 && total_ > capacity_) {
      const uint32_t victim = oldest_;
      unlink(victim);
      Entry& gone = entries_[victim];
      total_ -= charge_of(gone);
      gone.size_class = 0;
      --count_;
      evicted.push_back(uint64_t{victim} * kShards + number_);
    }
  }

  void push_front(uint32_t at) {
    Entry& entry = entries_[at];
    entry.newer = kNone;
    entry.older = newest_;
    if (newest_ != kNone) {
      entries_[newest_].newer = at;
    } else {
      oldest_ = at;
    }
    newest_ = at;
  }

  void unlink(uint32_t at) {
    Entry& entry = entries_[at];
    if (entry.newer != kNone) {
      entries_[entry.newer].older = entry.older;
    } else {
      newest_ = entry.older;
    }
    if (entry.older != kNone) {
      entries_[entry.older].newer = entry.newer;
    } else {
      oldest_ = entry.newer;
    }
    entry.newer = entry.older = kNone;
  }

  const uint64_t capacity_;
  const uint64_t number_;
  std::atomic<Block*> current_;
  std::atomic<Block*> full_{nullptr};
  std::atomic<bool> locked_{false};

  // Under the lock.
  std::vector<Entry> entries_;  // by index
  uint32_t newest_ = kNone;     // the recency list's ends
  uint32_t oldest_ = kNone;
  uint64_t count_ = 0;          // listed entries
  uint64_t total_ = 0;          // their charges
};

StoreResult<std::unique_ptr<Lru>> Lru::create(uint64_t cache_capacity) {
  if (cache_capacity < kMinCapacity) {
    return store_err(StoreError::unsupported("Please configure the cache capacity to be at least 256 bytes"));
  }
  return std::make_unique<Lru>(cache_capacity);
}

Lru::Lru(uint64_t cache_capacity) {
  const uint64_t shard_capacity = cache_capacity / kShards;
  VELLUM_CHECK(shard_capacity != 0, "shard capacity must be non-zero");
  shards_.reserve(kShards);
  for (uint64_t i = 0; i < kShards; ++i) shards_.push_back(std::make_unique<Shard>(shard_capacity, i));
}

Lru::~Lru() = default;

std::vector<PageId> Lru::access(PageId pid, uint64_t size, const ebr::Guard& guard) {
  return shards_[pid % kShards]->access(encode(pid / kShards, size_class(size)), guard);
}

uint64_t Lru::charge(uint64_t size) { return uint64_t{1} << size_class(size); }

}  // namespace vellum
