#include "vellum/concurrency_control.hpp"

#include "vellum/lazy.hpp"

namespace vellum {
namespace {

ConcurrencyControl make_gate() { return ConcurrencyControl(); }

constinit Lazy<ConcurrencyControl> global_gate(make_gate);

}  // namespace

ConcurrencyControl& ConcurrencyControl::global() { return global_gate.force(); }

ConcurrencyControl::ConcurrencyControl(uint64_t initial_active) : initial_(initial_active) {
  for (Shard& shard : shards_) shard.active.store(initial_active, std::memory_order_relaxed);
}

ConcurrencyControl::ReadGuard ConcurrencyControl::read() {
  static std::atomic<size_t> next_thread{0};
  thread_local const size_t index = next_thread.fetch_add(1, std::memory_order_relaxed) % kShards;
  Shard& shard = shards_[index];
  const uint64_t before = shard.active.fetch_add(1, std::memory_order_acquire);
  if (before < kSlowPathThreshold) return ReadGuard(this, &shard);
  shard.active.fetch_sub(1, std::memory_order_release);
  lock_.lock_shared();
  return ReadGuard(this, nullptr);
}

uint64_t ConcurrencyControl::active() const {
  uint64_t inside = initial_;
  for (const Shard& shard : shards_) inside += shard.active.load(std::memory_order_relaxed) - initial_;
  return inside;
}

ConcurrencyControl::ReadGuard::~ReadGuard() {
  if (gate_ == nullptr) return;
  if (shard_ != nullptr) {
    shard_->active.fetch_sub(1, std::memory_order_release);
  } else {
    gate_->lock_.unlock_shared();
  }
}

}  // namespace vellum
