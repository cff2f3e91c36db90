#include "vellum/ebr.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace vellum::ebr {
namespace {

// Counts its destructions; checks it is not used after them.
struct Tracked {
  static inline std::atomic<int64_t> live{0};
  explicit Tracked(uint64_t v) : value(v), check(~v) { live.fetch_add(1); }
  ~Tracked() {
    check = 0;
    live.fetch_sub(1);
  }
  bool intact() const { return check == ~value; }
  uint64_t value;
  uint64_t check;
};

// A thread that stays pinned (with `nest` nested guards, of which all but
// the outermost are released at once) until told to let go.
class PinnedThread {
 public:
  explicit PinnedThread(int nest = 1) {
    std::promise<void> pinned;
    auto ready = pinned.get_future();
    thread_ = std::thread([this, nest, pinned = std::move(pinned)]() mutable {
      auto outer = pin();
      for (int i = 1; i < nest; ++i) auto inner = pin();
      pinned.set_value();
      release_.get_future().wait();
    });
    ready.wait();
  }
  void release() {
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> release_;
  std::thread thread_;
};

TEST(Ebr, UnprotectedGuardRunsDeferredWorkAtOnce) {
  const auto before = Tracked::live.load();
  const auto guard = unprotected();
  EXPECT_FALSE(guard.is_pinned());
  guard.defer_destroy(new Tracked(1));
  EXPECT_EQ(Tracked::live.load(), before);
  int calls = 0;
  guard.defer([&] { ++calls; });
  EXPECT_EQ(calls, 1);
}

TEST(Ebr, DeferredWorkWaitsForEveryThreadPinnedAtTheTime) {
  for (int nest : {1, 3}) {
    SCOPED_TRACE(nest);
    PinnedThread reader(nest);
    auto ran = std::make_shared<std::atomic<bool>>(false);
    {
      const auto guard = pin();
      guard.defer([ran, owned = std::make_unique<Tracked>(7)] { ran->store(true); });
    }
    EXPECT_GT(collect(), 0u);
    EXPECT_FALSE(ran->load());
    reader.release();
    EXPECT_EQ(collect(), 0u);
    EXPECT_TRUE(ran->load());
  }
}

TEST(Ebr, ThreadsPinnedLaterDoNotHoldBackOlderWork) {
  auto ran = std::make_shared<std::atomic<bool>>(false);
  {
    const auto guard = pin();
    guard.defer([ran] { ran->store(true); });
    guard.flush();
  }
  // The epoch moves on while the new reader is pinned at the current one.
  PinnedThread late;
  collect();
  EXPECT_TRUE(ran->load());
  late.release();
}

TEST(Ebr, FlushHandsThisThreadsWorkToOthers) {
  auto ran = std::make_shared<std::atomic<bool>>(false);
  { pin().defer([ran] { ran->store(true); }); }
  std::thread([] { collect(); }).join();
  EXPECT_FALSE(ran->load()) << "an unsealed bag belongs to its thread";
  { pin().flush(); }
  std::thread([] { collect(); }).join();
  EXPECT_TRUE(ran->load());
}

TEST(Ebr, AnEndingThreadLeavesItsWorkBehindForOthers) {
  auto ran = std::make_shared<std::atomic<bool>>(false);
  std::thread([ran] { pin().defer([ran] { ran->store(true); }); }).join();
  EXPECT_EQ(collect(), 0u);
  EXPECT_TRUE(ran->load());
}

// Readers dereference records under pins while writers replace them and
// retire the old ones. A record freed too early shows up as a torn value
// here, and as a use-after-free under ASan or a race under TSan.
TEST(EbrStress, ReplacedRecordsOutliveTheirReaders) {
  constexpr int kSlots = 16;
  constexpr int kThreads = 8;
  constexpr int kIterations = 20000;
  const auto before = Tracked::live.load();
  std::vector<std::atomic<Tracked*>> slots(kSlots);
  for (auto& s : slots) s.store(new Tracked(0));

  std::atomic<int64_t> torn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      for (int i = 0; i < kIterations; ++i) {
        const auto guard = pin();
        auto& slot = slots[rng() % kSlots];
        Tracked* seen = slot.load(std::memory_order_seq_cst);
        if (!seen->intact()) torn.fetch_add(1);
        if (rng() % 4 == 0) {
          auto* fresh = new Tracked(seen->value + 1);
          if (slot.compare_exchange_strong(seen, fresh, std::memory_order_seq_cst)) {
            guard.defer_destroy(seen);
          } else {
            delete fresh;
          }
        }
        if (i % 1000 == 0) {
          const auto nested = pin();  // a nested pin must not unpin the outer one
        }
        if (!seen->intact()) torn.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(collect(), 0u);
  EXPECT_EQ(Tracked::live.load(), before + kSlots) << "every retired record is freed";
  const auto guard = unprotected();
  for (auto& s : slots) guard.defer_destroy(s.load());
  EXPECT_EQ(Tracked::live.load(), before);
}

}  // namespace
}  // namespace vellum::ebr
