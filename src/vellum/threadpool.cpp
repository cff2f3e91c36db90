/*
 * Runs queued jobs on detached threads that share one mutex-guarded queue. push adds a job, wakes
 * the waiting threads and may ask start_thread for one more; work_loop takes jobs out, and
 * thread_body wraps it with the thread's bookkeeping. spawning_ is the gate for growth: push sets
 * it, and the new thread or a failed start clears it. The closure given to a thread holds a
 * shared_ptr to the pool, so the pool outlives its threads.
 */
#include "vellum/threadpool.hpp"

#include <pthread.h>

#include <exception>

#include "base/log.hpp"
#include "vellum/lazy.hpp"

namespace vellum::threadpool {
namespace {

constexpr std::string_view kTarget = "vellum::threadpool";

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

// Takes over the ThreadStart that start_os_thread released. The body is moved out and the record
// freed first, because the body may run as long as the process.
void* run_thread(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  // The OS keeps at most 15 characters of a thread name.
  ::pthread_setname_np(::pthread_self(), start->name.substr(0, 15).c_str());
  auto body = std::move(start->body);
  start.reset();
  body();
  return nullptr;
}

// Returns 0 or the pthread error number. On failure the unique_ptr still owns the record and frees
// it.
int start_os_thread(const std::string& name, std::function<void()> body) {
  auto start = std::make_unique<ThreadStart>(ThreadStart{name, std::move(body)});
  pthread_attr_t attr;
  if (int rc = ::pthread_attr_init(&attr); rc != 0) return rc;
  ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int rc = ::pthread_create(&thread, &attr, run_thread, start.get());
  ::pthread_attr_destroy(&attr);
  if (rc == 0) start.release();  // the thread owns it now
  return rc;
}

StoreError broken_error() {
  return StoreError::reportable_bug(
      "IO thread unexpectedly panicked. please report this bug on the vellum issue tracker.");
}

}  // namespace

Pool::Pool(Options options)
    : starter_(options.start_thread ? std::move(options.start_thread) : ThreadStarter(start_os_thread)),
      poll_interval_(options.poll_interval) {}

// The threads start after make_shared has returned, because start_thread calls shared_from_this,
// which needs an existing owner.
std::shared_ptr<Pool> Pool::start(Options options) {
  auto pool = std::make_shared<Pool>(std::move(options));
  for (uint64_t i = 0; i < kPermanentThreads; ++i) {
    if (auto started = pool->start_thread(true); !started) {
      MQ_ERROR(kTarget, "failed to initialize threadpool: {}", started.error().to_string());
    }
  }
  return pool;
}

std::shared_ptr<Pool> Pool::start() { return start(Options{}); }

StoreResult<void> Pool::start_thread(bool permanent) {
  if (broken_.load()) {
    // Let a later push try again, and report the broken pool in turn.
    if (!permanent) spawning_.store(false);
    return store_err(broken_error());
  }
  const uint64_t id = next_thread_id_.fetch_add(1);
  // Counted before the thread exists, so that a concurrent push already sees it when comparing
  // with kMaxThreads; a failed start takes it back.
  live_.fetch_add(1);
  const int rc = starter_(fmt::format("vellum-io-{}", id),
                          [self = shared_from_this(), permanent] { self->thread_body(permanent); });
  if (rc != 0) {
    spawning_.store(false);
    live_.fetch_sub(1);
    // The failure is not passed to the caller. warned_ keeps the log to one line per pool, however
    // often growth fails.
    if (!warned_.exchange(true)) {
      MQ_WARN(kTarget, "Failed to dynamically increase the threadpool size: {}.", IoError::from_errno(rc).to_string());
    }
  }
  return {};
}

// Catches whatever a job throws, since an exception leaving a thread's start function would
// terminate the process.
void Pool::thread_body(bool permanent) {
  // The extra thread that was asked for exists now.
  if (!permanent) spawning_.store(false);
  bool failed = false;
  std::string outcome = "Ok(())";
  try {
    work_loop(permanent);
  } catch (const std::exception& e) {
    failed = true;
    outcome = fmt::format("Err({})", e.what());
  } catch (...) {
    failed = true;
    outcome = "Err(unknown exception)";
  }
  live_.fetch_sub(1);
  if (permanent || failed) {
    MQ_ERROR(kTarget,
             "IO thread unexpectedly terminated.\n                    please report this error at the vellum "
             "issue tracker. {}",
             outcome);
    broken_.store(true);
  }
}

std::optional<Job> Pool::try_take() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  Job job = std::move(queue_.front());
  queue_.pop_front();
  return job;
}

void Pool::work_loop(bool permanent) {
  uint64_t jobs_done = 0;
  uint64_t overshoot = 0;
  for (;;) {
    std::optional<Job> job;
    {
      std::unique_lock lock(mutex_);
      // Fixed before the inner loop, so wakeups that find the queue already emptied by others do
      // not stretch the wait beyond one poll interval.
      const auto deadline = std::chrono::steady_clock::now() + poll_interval_;
      while (queue_.empty()) {
        idle_.fetch_add(1);
        const auto status = queue_cv_.wait_until(lock, deadline);
        idle_.fetch_sub(1);
        if (status == std::cv_status::timeout) break;
      }
      if (!queue_.empty()) {
        job.emplace(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    // Jobs run without the mutex held. The backlog is drained before the idle check, so one burst
    // of jobs counts as one check.
    while (job) {
      std::move(*job).run();
      ++jobs_done;
      job = try_take();
    }
    // This thread has nothing to do either, so it counts itself.
    if (idle_.load() + 1 >= kRetireIdle) {
      ++overshoot;
    } else {
      overshoot = 0;
    }
    // A thread without work checks once per poll interval, so at 1000 ms it takes about three
    // seconds of enough idle threads to leave.
    if (!permanent && jobs_done >= kRetireMinJobs && overshoot >= kRetireChecks) return;
  }
}

StoreResult<void> Pool::push(Job job) {
  size_t queued;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    queued = queue_.size();
  }
  queue_cv_.notify_all();
  // The counters are read outside the mutex and are a snapshot. With 8 jobs queued and 15 threads
  // live, 6 idle threads let the pool grow and 7 do not.
  if (queued >= kGrowBacklog && live_.load() < kMaxThreads && idle_.load() <= kGrowMaxIdle) {
    bool expected = false;
    // One push wins the exchange; the others return at once until the flag is cleared, which keeps
    // a burst from starting several threads.
    if (spawning_.compare_exchange_strong(expected, true)) MQ_TRY_VOID(start_thread(false));
  }
  return {};
}

namespace {
std::shared_ptr<Pool> start_global() { return Pool::start(); }
constinit Lazy<std::shared_ptr<Pool>> global_pool(start_global);
}  // namespace

Pool& global() { return *global_pool.force(); }

}  // namespace vellum::threadpool
