// The shell's main thread: the one thread that may touch GTK and WebKit.
//
// Work for it is queued from any thread and run by the GLib main loop (the
// default main context) in the order it was queued; on the main thread itself
// `post` runs it at once. `call` waits for the work's result. Once the loop
// has stopped for good (`close`), queued work is dropped and `call` fails
// instead of waiting forever.
//
// Thread-safety: every member may be used from any thread. The object is
// made and destroyed on the main thread, which it recognises as its own.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "base/result.hpp"

namespace mq::shell {

class MainThread {
 public:
  MainThread();
  ~MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  bool is_current() const { return std::this_thread::get_id() == owner_; }

  // Runs `work` on the main thread (at once when called there); dropped
  // after close().
  void post(std::function<void()> work);
  // Queues `work` for the main loop even from the main thread: for what must
  // not run inside the caller (a window destroyed from its own signal).
  void defer(std::function<void()> work);

  // Runs `work` on the main thread and returns what it returns, or the error
  // "the shell has stopped" once the loop will not run it.
  template <class F>
  auto call(F work) -> base::Result<std::invoke_result_t<F>, std::string> {
    using T = std::invoke_result_t<F>;
    if (is_current()) {
      if constexpr (std::is_void_v<T>) {
        work();
        return {};
      } else {
        return work();
      }
    }
    // Only the queued work holds the promise: work that is dropped breaks it.
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    post([promise = std::move(promise), work = std::move(work)]() mutable {
      if constexpr (std::is_void_v<T>) {
        work();
        promise->set_value();
      } else {
        promise->set_value(work());
      }
    });
    try {
      if constexpr (std::is_void_v<T>) {
        future.get();
        return {};
      } else {
        return future.get();
      }
    } catch (const std::future_error&) {
      return base::unexpected(std::string("the shell has stopped"));
    }
  }

  // Drops what is queued and refuses what comes later.
  void close();

 private:
  struct Source;
  struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    std::atomic<bool> pending{false};  // work is queued
    bool closed = false;
  };

  std::thread::id owner_;
  std::shared_ptr<Queue> queue_;
  Source* source_;
};

}  // namespace mq::shell
