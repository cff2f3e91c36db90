// The passing of time as the program's timed behaviour sees it: the current
// instant, pauses of the calling thread, and work run once after a delay.
//
// Code that pauses or defers work takes a Clock so that tests can hand it a
// virtual one (tests/fakes/virtual_clock.hpp), where pauses are recorded
// instead of slept. `system_clock()` is the real one: the monotonic clock,
// std::this_thread::sleep_for, and a detached thread per deferred task.
//
// Thread-safety: every member of the system clock may be called from any
// thread; a task runs on a thread of its own.
#pragma once

#include <chrono>
#include <functional>

namespace base {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  virtual Instant now() const = 0;

  // Blocks the calling thread for `duration`.
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;

  // Runs `task` once, `delay` from now, without blocking the caller.
  virtual void run_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// The process's real clock.
Clock& system_clock();

}  // namespace base
