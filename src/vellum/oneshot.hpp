// OneShot: a single-use slot through which one producer hands one value to
// one waiter, e.g. an IO job to whoever queued it.
//
// OneShot<T>::pair() gives the two ends. The producer's OneShotFiller is
// consumed by fill(); dropping it unfilled completes the slot empty, so a
// waiter never blocks on a job that was dropped or failed. The waiter's
// OneShot is consumed by wait(), which blocks until the slot is complete and
// returns the value, or nothing when the filler gave up.
//
// Thread-safety: the two ends may live on different threads; each end is
// used by one thread at a time. wait() may block while its caller holds
// locks of its own, so a producer that someone waits for must not need them.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "vellum/invariant.hpp"

namespace vellum {

template <class T>
class OneShot;

namespace oneshot_detail {
template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable fused_cv;
  std::optional<T> item;
  bool fused = false;

  void complete(std::optional<T> value) {
    {
      std::lock_guard lock(mutex);
      item = std::move(value);
      fused = true;
    }
    fused_cv.notify_all();
  }
};
}  // namespace oneshot_detail

template <class T>
class OneShotFiller {
 public:
  OneShotFiller(OneShotFiller&&) noexcept = default;
  OneShotFiller& operator=(OneShotFiller&& other) noexcept {
    if (this != &other) {
      give_up();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneShotFiller() { give_up(); }

  // Delivers the value and wakes the waiter.
  void fill(T value) && {
    VELLUM_CHECK(state_ != nullptr, "OneShotFiller used twice");
    std::exchange(state_, nullptr)->complete(std::move(value));
  }

 private:
  friend class OneShot<T>;
  explicit OneShotFiller(std::shared_ptr<oneshot_detail::State<T>> state) : state_(std::move(state)) {}
  void give_up() {
    if (state_ != nullptr) std::exchange(state_, nullptr)->complete(std::nullopt);
  }
  std::shared_ptr<oneshot_detail::State<T>> state_;
};

template <class T>
class OneShot {
 public:
  static std::pair<OneShotFiller<T>, OneShot<T>> pair() {
    auto state = std::make_shared<oneshot_detail::State<T>>();
    return {OneShotFiller<T>(state), OneShot<T>(state)};
  }

  OneShot(OneShot&&) noexcept = default;
  OneShot& operator=(OneShot&&) noexcept = default;

  // Blocks until the slot is complete; the value, or nothing when the filler
  // was dropped unfilled.
  std::optional<T> wait() && {
    VELLUM_CHECK(state_ != nullptr, "OneShot waited on twice");
    auto state = std::exchange(state_, nullptr);
    std::unique_lock lock(state->mutex);
    state->fused_cv.wait(lock, [&] { return state->fused; });
    return std::exchange(state->item, std::nullopt);
  }

 private:
  explicit OneShot(std::shared_ptr<oneshot_detail::State<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<oneshot_detail::State<T>> state_;
};

}  // namespace vellum
