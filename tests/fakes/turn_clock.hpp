// A Clock for code that runs on a thread of its own and paces itself with
// sleeps: each sleep blocks until the test grants a turn, then moves the
// virtual time forward by the pause. The test can wait until the thread is
// asleep, so it looks at settled state between turns, and can open the
// clock so every sleep passes at once (to let the thread run out).
//
// Deferred work (`run_after`) is not supported: it throws.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "base/clock.hpp"

namespace mq::fakes {

class TurnClock : public base::Clock {
 public:
  Instant now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now() - Instant{});
  }

  void sleep_for(std::chrono::milliseconds duration) override {
    std::unique_lock lock(mutex_);
    ++sleepers_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_ || turns_ > 0; });
    if (!open_) --turns_;
    --sleepers_;
    now_ += duration;
    changed_.notify_all();
  }

  void run_after(std::chrono::milliseconds, std::function<void()>) override {
    throw std::logic_error("TurnClock defers no work");
  }

  // Waits until some thread sleeps on the clock.
  void wait_for_sleeper() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sleepers_ > 0 && turns_ == 0; });
  }
  // Ends one sleep and waits until the sleeper sleeps again.
  void turn() {
    std::unique_lock lock(mutex_);
    ++turns_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return turns_ == 0 && sleepers_ > 0; });
  }
  // The test's own passing of time (no sleep ends).
  void advance(std::chrono::milliseconds duration) {
    std::lock_guard lock(mutex_);
    now_ += duration;
  }
  // From now on every sleep passes at once.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Instant now_{};
  int sleepers_ = 0;
  int turns_ = 0;
  bool open_ = false;
};

}  // namespace mq::fakes
