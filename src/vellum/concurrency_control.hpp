// ConcurrencyControl: the admission gate that every tree operation, the
// flusher's roll and segment cleaning pass on their way in, holding a
// ReadGuard while they work.
//
// Only the read side exists. Entering counts the operation with one atomic
// addition, and the guard's release subtracts it again. The count is kept in
// 16 shards on cache lines of their own, a thread always using the same
// one, so that threads entering at once do not pass one line between their
// cores on every operation; `active` is their sum. An entry that finds its
// shard at or above 2^31 takes the slow path instead: it undoes its addition
// and holds the gate's reader-writer lock in shared mode. Nothing in the
// store raises a count that far or takes the lock exclusively, so in
// practice every entry is the fast path.
//
// Thread-safety: any number of threads may enter and leave at once; the fast
// path takes no lock. A ReadGuard belongs to the thread that holds it (the
// slow kind holds a shared lock) and must not outlive its gate. The
// process-wide gate, global(), is made on first use and never destroyed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>

namespace vellum {

class ConcurrencyControl {
  struct alignas(64) Shard {
    std::atomic<uint64_t> active;
  };

 public:
  static constexpr uint64_t kSlowPathThreshold = uint64_t{1} << 31;
  static constexpr size_t kShards = 16;

  class [[nodiscard]] ReadGuard {
   public:
    ReadGuard(ReadGuard&& other) noexcept : gate_(other.gate_), shard_(other.shard_) { other.gate_ = nullptr; }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    ReadGuard& operator=(ReadGuard&&) = delete;
    ~ReadGuard();

    // True for the fast kind, false when the guard holds the shared lock.
    bool is_fast() const { return shard_ != nullptr; }

   private:
    friend class ConcurrencyControl;
    ReadGuard(ConcurrencyControl* gate, Shard* shard) : gate_(gate), shard_(shard) {}
    ConcurrencyControl* gate_;
    Shard* shard_;  // the counted shard; null for the slow kind
  };

  // `initial_active` operations count as inside from the start, in every
  // shard; the store's gate starts at 0, tests start at the threshold to
  // drive the slow path.
  explicit ConcurrencyControl(uint64_t initial_active = 0);
  ConcurrencyControl(const ConcurrencyControl&) = delete;
  ConcurrencyControl& operator=(const ConcurrencyControl&) = delete;

  // The process-wide gate.
  static ConcurrencyControl& global();

  // Enters the read side.
  ReadGuard read();

  // The initial count plus the operations counted inside on the fast path.
  uint64_t active() const;

 private:
  uint64_t initial_;
  Shard shards_[kShards];
  std::shared_mutex lock_;
};

}  // namespace vellum
