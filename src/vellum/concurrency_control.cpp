#include "vellum/concurrency_control.hpp"

#include "vellum/lazy.hpp"

namespace vellum {
namespace {

ConcurrencyControl make_gate() { return ConcurrencyControl(); }

constinit Lazy<ConcurrencyControl> global_gate(make_gate);

}  // namespace

ConcurrencyControl& ConcurrencyControl::global() { return global_gate.force(); }

ConcurrencyControl::ReadGuard ConcurrencyControl::read() {
  const uint64_t before = active_.fetch_add(1, std::memory_order_acquire);
  if (before < kSlowPathThreshold) return ReadGuard(this, true);
  active_.fetch_sub(1, std::memory_order_release);
  lock_.lock_shared();
  return ReadGuard(this, false);
}

ConcurrencyControl::ReadGuard::~ReadGuard() {
  if (gate_ == nullptr) return;
  if (fast_) {
    gate_->active_.fetch_sub(1, std::memory_order_release);
  } else {
    gate_->lock_.unlock_shared();
  }
}

}  // namespace vellum
