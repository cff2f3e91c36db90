#include "vellum/flusher.hpp"

#include <pthread.h>

#include <chrono>
#include <system_error>

#include "base/log.hpp"
#include "vellum/concurrency_control.hpp"

namespace vellum {
namespace {

constexpr std::string_view kTarget = "vellum::flusher";

using Clock = std::chrono::steady_clock;

}  // namespace

namespace flusher {

void run(Flusher::Shared& shared, FlushTarget& target, uint64_t period_ms) {
  const auto period = std::chrono::milliseconds(period_ms);
  // Half the period, to the microsecond.
  const auto cleaning_budget = std::chrono::microseconds(period_ms * 500);

  std::unique_lock lock(shared.mutex);
  if (shared.state == ShutdownState::Running) {
    for (;;) {
      const auto cycle_start = Clock::now();
      uint64_t sealed = 0;
      {
        const auto admitted = ConcurrencyControl::global().read();
        auto rolled = target.roll_iobuf();
        if (!rolled) {
          MQ_ERROR(kTarget, "failed to flush from periodic flush thread: {}", rolled.error().to_string());
          target.fail(std::move(rolled).error());
          break;
        }
        sealed = *rolled;
      }
      if (shared.state != ShutdownState::Running) {
        // Shutting down: only seal, until a roll finds nothing.
        if (sealed == 0) break;
        continue;
      }

      bool failed = false;
      for (;;) {
        auto cleaned = target.attempt_gc();
        if (!cleaned) {
          MQ_ERROR(kTarget, "failed to clean file from periodic flush thread: {}", cleaned.error().to_string());
          target.fail(std::move(cleaned).error());
          failed = true;
          break;
        }
        if (!*cleaned || shared.state != ShutdownState::Running || Clock::now() - cycle_start >= cleaning_budget) {
          break;
        }
      }
      if (failed) break;

      if (auto synced = target.sync(); !synced) {
        MQ_ERROR(kTarget, "failed to fsync from periodic flush thread: {}", synced.error().to_string());
        target.fail(StoreError::io(std::move(synced).error()));
        break;
      }

      const auto elapsed = Clock::now() - cycle_start;
      const auto sleep = elapsed > period ? Clock::duration(std::chrono::milliseconds(1)) : period - elapsed;
      if (shared.state == ShutdownState::Running) {
        shared.cv.wait_until(lock, Clock::now() + sleep, [&] { return shared.state != ShutdownState::Running; });
      }
      if (sealed != 0 || shared.state == ShutdownState::Running) continue;
      break;
    }
  }
  shared.state = ShutdownState::ShutDown;
  lock.unlock();
  shared.cv.notify_all();
}

}  // namespace flusher

StoreResult<std::unique_ptr<Flusher>> Flusher::start(std::string name, std::shared_ptr<FlushTarget> target,
                                                     uint64_t period_ms) {
  std::unique_ptr<Flusher> flusher(new Flusher());
  try {
    flusher->thread_ = std::thread([shared = flusher->shared_, target = std::move(target), name = std::move(name),
                                    period_ms]() mutable {
      ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
      try {
        flusher::run(*shared, *target, period_ms);
      } catch (const std::exception& e) {
        std::lock_guard lock(shared->mutex);
        shared->fault = e.what();
        shared->state = ShutdownState::ShutDown;
      }
      shared->cv.notify_all();
      // The thread's handles (the page cache among them) go here, before
      // the owner's join returns.
      target.reset();
    });
  } catch (const std::system_error& e) {
    return store_err(StoreError::io(IoError::from_errno(e.code().value())));
  }
  return flusher;
}

Flusher::~Flusher() {
  std::unique_lock lock(shared_->mutex);
  if (shared_->state == ShutdownState::Running) {
    shared_->state = ShutdownState::ShuttingDown;
    shared_->cv.notify_all();
  }
  while (shared_->state != ShutdownState::ShutDown) shared_->cv.wait_for(lock, std::chrono::milliseconds(100));
  {
    std::lock_guard join_lock(join_mutex_);
    if (thread_.joinable()) thread_.join();
  }
  if (shared_->fault) MQ_ERROR(kTarget, "error joining Periodic thread: {}", *shared_->fault);
}

}  // namespace vellum
