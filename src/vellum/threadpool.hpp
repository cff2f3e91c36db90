// The IO thread pool: slow file work off the writers' threads.
//
// One process-wide pool (threadpool::spawn) serves every open store: writing
// sealed IO buffers, cutting the data file, reading segment headers at
// start-up. It starts on first use with seven permanent threads named
// "vellum-io-0" to "vellum-io-6" (names visible to the OS), grows by one
// extra thread at a time while a backlog of 8 or more jobs waits and at most
// 6 threads idle, up to 16 threads, and lets an extra thread retire once it
// has run 5 jobs and then seen, three checks in a row, 8 or more threads
// idle (itself included). Threads wait for work at most one poll interval at
// a time. The pool is never shut down.
//
// A job that throws ends its thread; so does a permanent thread's loop
// ending at all. Either marks the pool broken for good: it keeps running
// jobs on the threads it has, but refuses to start any more, and a push that
// would have grown it returns ReportableBug (the job is queued all the same).
//
// Log target: vellum::threadpool.
//
// Thread-safety: every member of Pool may be called from any thread. The
// counters are sequentially consistent atomics; the queue has one mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "vellum/error.hpp"
#include "vellum/oneshot.hpp"

namespace vellum::threadpool {

// A boxed, run-once closure; it owns everything it uses.
class Job {
 public:
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, Job>)
  explicit Job(F&& work) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(work))) {}

  // Runs the closure, then destroys it.
  void run() && {
    auto impl = std::move(impl_);
    impl->run();
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F f) : work(std::move(f)) {}
    void run() override { work(); }
    F work;
  };
  std::unique_ptr<Base> impl_;
};

// What a job's OneShot carries: the work's return value (std::monostate for
// void work).
template <class F>
using WorkResult = std::conditional_t<std::is_void_v<std::invoke_result_t<std::decay_t<F>&>>, std::monostate,
                                      std::invoke_result_t<std::decay_t<F>&>>;

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  static constexpr uint64_t kPermanentThreads = 7;
  static constexpr uint64_t kMaxThreads = 16;
  static constexpr size_t kGrowBacklog = 8;  // queued jobs after a push
  static constexpr int64_t kGrowMaxIdle = 6;
  static constexpr uint64_t kRetireMinJobs = 5;
  static constexpr int64_t kRetireIdle = 8;
  static constexpr uint64_t kRetireChecks = 3;

  // Starts a detached thread running `body`, named `name`; 0, or the errno
  // of the failure. The default makes a real thread with that name.
  using ThreadStarter = std::function<int(const std::string& name, std::function<void()> body)>;

  struct Options {
    ThreadStarter start_thread = {};
    std::chrono::milliseconds poll_interval{1000};
  };

  // A pool with its permanent threads running. The process-wide one is
  // global(); tests make their own.
  static std::shared_ptr<Pool> start(Options options);
  static std::shared_ptr<Pool> start();

  // Queues a job and grows the pool if the backlog asks for it. The only
  // error is the broken pool's, when it needed to grow; the job is queued.
  StoreResult<void> push(Job job);

  // Queues `work` and returns the slot its result arrives in (nothing if the
  // job failed).
  template <class F>
  StoreResult<OneShot<WorkResult<F>>> spawn(F&& work) {
    using R = WorkResult<F>;
    auto [filler, shot] = OneShot<R>::pair();
    MQ_TRY_VOID(push(Job([work = std::forward<F>(work), filler = std::move(filler)]() mutable {
      if constexpr (std::is_void_v<std::invoke_result_t<std::decay_t<F>&>>) {
        work();
        std::move(filler).fill(std::monostate{});
      } else {
        std::move(filler).fill(work());
      }
    })));
    return std::move(shot);
  }

  uint64_t live_threads() const { return live_.load(); }
  int64_t idle_threads() const { return idle_.load(); }
  bool is_broken() const { return broken_.load(); }

  explicit Pool(Options options);  // use start()

 private:
  StoreResult<void> start_thread(bool permanent);
  void thread_body(bool permanent);
  void work_loop(bool permanent);
  std::optional<Job> try_take();

  const ThreadStarter starter_;
  const std::chrono::milliseconds poll_interval_;

  std::mutex mutex_;
  std::condition_variable queue_cv_;
  std::deque<Job> queue_;

  std::atomic<uint64_t> next_thread_id_{0};
  std::atomic<uint64_t> live_{0};
  std::atomic<int64_t> idle_{0};  // threads waiting for work
  std::atomic<bool> spawning_{false};
  std::atomic<bool> broken_{false};
  std::atomic<bool> warned_{false};
};

// The process-wide pool, started on first use.
Pool& global();

// Queues `work` on the process-wide pool.
template <class F>
StoreResult<OneShot<WorkResult<F>>> spawn(F&& work) {
  return global().spawn(std::forward<F>(work));
}

}  // namespace vellum::threadpool
