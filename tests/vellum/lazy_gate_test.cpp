// The lazy global slot and the admission gate, under threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "vellum/concurrency_control.hpp"
#include "vellum/lazy.hpp"

namespace vellum {
namespace {

// Counts the runs of make_slowly. It is atomic so that runs on several threads, should they
// happen, would all be counted.
std::atomic<int> init_calls{0};

struct Made {
  int serial;
};

Made make_slowly() {
  // Keeps the first caller inside init long enough for the others to find
  // the init lock taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return Made{++init_calls};
}

// constinit makes the slot itself ready before any code runs; make_slowly runs only at the first
// force().
constinit Lazy<Made> shared_value(make_slowly);

TEST(Lazy, RacingFirstCallsMakeTheValueOnce) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<Made*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Holds the threads until all eight have arrived, so that their first calls really race.
      start.arrive_and_wait();
      // Each thread writes only its own element, so the vector needs no lock; the joins make the
      // results visible to the checks.
      seen[t] = &shared_value.force();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(init_calls.load(), 1);
  for (Made* value : seen) EXPECT_EQ(value, seen[0]);
  EXPECT_EQ(seen[0]->serial, 1);
  EXPECT_EQ(&shared_value.force(), seen[0]);
  EXPECT_EQ(init_calls.load(), 1);
}

TEST(ConcurrencyControl, ManyThreadsLeaveTheCountAtZero) {
  ConcurrencyControl& gate = ConcurrencyControl::global();
  EXPECT_EQ(&gate, &ConcurrencyControl::global());
  constexpr int kThreads = 8;
  // The two latches hold every thread inside the gate at once: inside tells that all eight have a
  // guard, and leave keeps them there until the count has been read as exactly 8.
  std::latch inside(kThreads);
  std::latch leave(1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        auto guard = gate.read();
        EXPECT_TRUE(guard.is_fast());
      }
      auto held = gate.read();
      inside.count_down();
      leave.wait();
    });
  }
  inside.wait();
  EXPECT_EQ(gate.active(), static_cast<uint64_t>(kThreads));
  leave.count_down();
  for (auto& t : threads) t.join();
  EXPECT_EQ(gate.active(), 0u);
}

TEST(ConcurrencyControl, AtTheThresholdEntriesShareTheLockAndLeaveTheCount) {
  // Starts the count at the threshold, so the slow path is tested without that many real entries.
  ConcurrencyControl gate(ConcurrencyControl::kSlowPathThreshold);
  {
    auto first = gate.read();
    EXPECT_FALSE(first.is_fast());
    EXPECT_EQ(gate.active(), ConcurrencyControl::kSlowPathThreshold);
    // The lock is held in shared mode: another thread gets in alongside.
    std::thread other([&] {
      auto second = gate.read();
      EXPECT_FALSE(second.is_fast());
    });
    other.join();
    // Only the moved-to guard may release the lock; the moved-from one must do nothing when the
    // scope ends.
    auto moved = std::move(first);
    EXPECT_EQ(gate.active(), ConcurrencyControl::kSlowPathThreshold);
  }
  EXPECT_EQ(gate.active(), ConcurrencyControl::kSlowPathThreshold);

  // One below the threshold, an entry is still fast and raises the count to it. The count before
  // the entry decides which path is taken.
  ConcurrencyControl below(ConcurrencyControl::kSlowPathThreshold - 1);
  auto guard = below.read();
  EXPECT_TRUE(guard.is_fast());
  EXPECT_EQ(below.active(), ConcurrencyControl::kSlowPathThreshold);
}

}  // namespace
}  // namespace vellum
