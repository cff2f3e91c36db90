// A Clock whose time moves only when someone sleeps on it or advances it.
//
// `sleep_for` returns at once, moving the virtual time forward by the pause,
// so code that pauses runs at full speed and its pauses show up as time.
// Tasks given to `run_after` run on the thread that moves the time past their
// due instant, in due order (ties in the order they were given), each seeing
// `now()` equal to its due instant (or later, when an earlier task slept).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "base/clock.hpp"

namespace mq::fakes {

class VirtualClock : public base::Clock {
 public:
  // The instant the clock starts at; `elapsed()` counts from it.
  static constexpr Instant kStart{};

  Instant now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now() - kStart);
  }

  void sleep_for(std::chrono::milliseconds duration) override { advance(duration); }

  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.emplace(std::pair(now_ + delay, next_id_++), std::move(task));
  }

  // Moves the time forward by `duration`, running the tasks that fall due.
  void advance(std::chrono::nanoseconds duration) {
    Instant target;
    {
      std::lock_guard lock(mutex_);
      target = now_ + duration;
    }
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty() || tasks_.begin()->first.first > target) {
          now_ = std::max(now_, target);  // a task may have slept past it
          return;
        }
        auto due = tasks_.begin();
        now_ = std::max(now_, due->first.first);
        task = std::move(due->second);
        tasks_.erase(due);
      }
      task();
    }
  }

  // Tasks not yet run.
  std::size_t pending_tasks() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  mutable std::mutex mutex_;
  Instant now_ = kStart;
  std::map<std::pair<Instant, std::uint64_t>, std::function<void()>> tasks_;
  std::uint64_t next_id_ = 0;
};

}  // namespace mq::fakes
