// ConcurrencyControl: the admission gate that every tree operation, the
// flusher's roll and segment cleaning pass on their way in, holding a
// ReadGuard while they work.
//
// Only the read side exists. Entering counts the operation in `active` with
// one atomic addition, and the guard's release subtracts it again. An entry
// that finds `active` at or above 2^31 takes the slow path instead: it undoes
// its addition and holds the gate's reader-writer lock in shared mode. Nothing
// in the store raises `active` that far or takes the lock exclusively, so in
// practice every entry is the fast path.
//
// Thread-safety: any number of threads may enter and leave at once; the fast
// path takes no lock. A ReadGuard belongs to the thread that holds it (the
// slow kind holds a shared lock) and must not outlive its gate. The
// process-wide gate, global(), is made on first use and never destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <shared_mutex>

namespace vellum {

class ConcurrencyControl {
 public:
  static constexpr uint64_t kSlowPathThreshold = uint64_t{1} << 31;

  class [[nodiscard]] ReadGuard {
   public:
    ReadGuard(ReadGuard&& other) noexcept : gate_(other.gate_), fast_(other.fast_) { other.gate_ = nullptr; }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    ReadGuard& operator=(ReadGuard&&) = delete;
    ~ReadGuard();

    // True for the fast kind, false when the guard holds the shared lock.
    bool is_fast() const { return fast_; }

   private:
    friend class ConcurrencyControl;
    ReadGuard(ConcurrencyControl* gate, bool fast) : gate_(gate), fast_(fast) {}
    ConcurrencyControl* gate_;
    bool fast_;
  };

  // `initial_active` operations count as inside from the start; the store's
  // gate starts at 0, tests start at the threshold to drive the slow path.
  explicit ConcurrencyControl(uint64_t initial_active = 0) : active_(initial_active) {}
  ConcurrencyControl(const ConcurrencyControl&) = delete;
  ConcurrencyControl& operator=(const ConcurrencyControl&) = delete;

  // The process-wide gate.
  static ConcurrencyControl& global();

  // Enters the read side.
  ReadGuard read();

  // Operations currently counted inside on the fast path.
  uint64_t active() const { return active_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> active_;
  std::shared_mutex lock_;
};

}  // namespace vellum
