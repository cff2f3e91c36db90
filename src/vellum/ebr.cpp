#include "vellum/ebr.hpp"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace vellum::ebr {
namespace {

// A full bag is sealed into the global queue.
constexpr size_t kBagCapacity = 64;
// A thread tries to advance the epoch and collect once per this many pins.
constexpr uint64_t kPinsPerCollect = 128;

constexpr uint64_t pinned_state(uint64_t epoch) { return (epoch << 1) | 1; }
constexpr bool is_pinned_state(uint64_t state) { return (state & 1) != 0; }
constexpr uint64_t epoch_of(uint64_t state) { return state >> 1; }

struct SealedBag {
  uint64_t epoch;
  std::vector<Deferred> items;
};

struct Global {
  std::atomic<uint64_t> epoch{0};

  std::mutex registry_mutex;
  std::vector<Local*> locals;  // every thread that has pinned and not ended

  std::mutex queue_mutex;
  std::vector<SealedBag> queue;
  size_t queued_items = 0;  // under queue_mutex
};

// Lives for the whole process, so that threads ending during exit can still
// seal their work into it. It stays reachable through this pointer.
Global& global() {
  static Global* const instance = new Global;
  return *instance;
}

}  // namespace

struct Local {
  // 0 while unpinned, else pinned_state(the epoch seen when pinning).
  std::atomic<uint64_t> state{0};
  // Only the owning thread touches the rest.
  uint64_t guards = 0;
  uint64_t pins = 0;
  std::vector<Deferred> bag;
};

namespace {

void seal(Local& local) {
  if (local.bag.empty()) return;
  auto& g = global();
  SealedBag sealed{g.epoch.load(std::memory_order_seq_cst), std::move(local.bag)};
  local.bag = {};
  std::lock_guard lock(g.queue_mutex);
  g.queued_items += sealed.items.size();
  g.queue.push_back(std::move(sealed));
}

// Advances the epoch by one if every pinned thread is pinned at the current
// one; returns the epoch after the attempt.
uint64_t try_advance() {
  auto& g = global();
  std::lock_guard lock(g.registry_mutex);
  uint64_t current = g.epoch.load(std::memory_order_seq_cst);
  for (const Local* local : g.locals) {
    const uint64_t state = local->state.load(std::memory_order_seq_cst);
    if (is_pinned_state(state) && epoch_of(state) != current) return current;
  }
  // Another thread may have advanced meanwhile; either way the epoch moved.
  if (g.epoch.compare_exchange_strong(current, current + 1, std::memory_order_seq_cst)) return current + 1;
  return current;
}

// Runs the sealed bags that have expired at `epoch`; returns how many items
// still wait.
size_t run_expired(uint64_t epoch) {
  auto& g = global();
  std::vector<SealedBag> expired;
  size_t waiting;
  {
    std::lock_guard lock(g.queue_mutex);
    auto keep = g.queue.begin();
    for (auto& bag : g.queue) {
      if (bag.epoch + 2 <= epoch) {
        g.queued_items -= bag.items.size();
        expired.push_back(std::move(bag));
      } else {
        if (&*keep != &bag) *keep = std::move(bag);  // a vector moved onto itself empties
        ++keep;
      }
    }
    g.queue.erase(keep, g.queue.end());
    waiting = g.queued_items;
  }
  // Outside the lock: deferred work may pin, defer and collect itself.
  for (auto& bag : expired) {
    for (auto& item : bag.items) item.run();
  }
  return waiting;
}

// The calling thread's participant record, registered on first use and
// retired when the thread ends.
class LocalSlot {
 public:
  ~LocalSlot() {
    if (local_ == nullptr) return;
    seal(*local_);
    {
      auto& g = global();
      std::lock_guard lock(g.registry_mutex);
      std::erase(g.locals, local_);
    }
    delete std::exchange(local_, nullptr);
  }
  Local& get() {
    if (local_ == nullptr) {
      local_ = new Local;
      auto& g = global();
      std::lock_guard lock(g.registry_mutex);
      g.locals.push_back(local_);
    }
    return *local_;
  }

 private:
  Local* local_ = nullptr;
};

thread_local LocalSlot tls_local;

}  // namespace

Guard pin() {
  Local& local = tls_local.get();
  if (local.guards++ == 0) {
    local.state.store(pinned_state(global().epoch.load(std::memory_order_seq_cst)), std::memory_order_seq_cst);
    if (++local.pins % kPinsPerCollect == 0) run_expired(try_advance());
  }
  return Guard(&local);
}

Guard unprotected() { return Guard(nullptr); }

Guard::~Guard() {
  if (local_ != nullptr && --local_->guards == 0) local_->state.store(0, std::memory_order_release);
}

void Guard::defer_deferred(Deferred work) const {
  if (local_ == nullptr) {
    work.run();
    return;
  }
  local_->bag.push_back(work);
  if (local_->bag.size() >= kBagCapacity) {
    seal(*local_);
    run_expired(try_advance());
  }
}

void Guard::flush() const {
  if (local_ == nullptr) return;
  seal(*local_);
  run_expired(try_advance());
}

size_t collect() {
  Local& local = tls_local.get();
  size_t waiting = 0;
  // Work sealed at epoch e runs at e + 2: three advances cover all that was
  // sealed before an attempt. Work that the expired work defers goes round
  // again; a pinned thread stops progress.
  for (int round = 0; round < 4; ++round) {
    seal(local);
    for (int i = 0; i < 3; ++i) waiting = run_expired(try_advance());
    if (local.bag.empty() && waiting == 0) break;
  }
  return waiting + local.bag.size();
}

}  // namespace vellum::ebr
