#include "vellum/flusher.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>

#include "base/log.hpp"
#include "pagecache/log_fixture.hpp"

namespace vellum {
namespace {

using base::log::Level;
using namespace std::chrono_literals;

constexpr uint64_t kHour = 3'600'000;

// Scripted results, counted calls.
class FakeTarget final : public FlushTarget {
 public:
  StoreResult<uint64_t> roll_iobuf() override {
    std::lock_guard lock(mutex_);
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    thread_name_ = name;
    ++rolls_;
    cv_.notify_all();
    if (roll_results_.empty()) return uint64_t{0};
    auto result = std::move(roll_results_.front());
    roll_results_.pop_front();
    return result;
  }
  StoreResult<bool> attempt_gc() override {
    std::lock_guard lock(mutex_);
    ++gcs_;
    if (gc_error_) return store_err(*gc_error_);
    return gc_has_work_;
  }
  fs::IoResult<void> sync() override {
    std::lock_guard lock(mutex_);
    ++syncs_;
    cv_.notify_all();
    if (sync_fails_) return fs::errno_err(EIO);
    return {};
  }
  void fail(StoreError error) override {
    std::lock_guard lock(mutex_);
    failures_.push_back(std::move(error));
  }

  void script_rolls(std::vector<StoreResult<uint64_t>> results) {
    std::lock_guard lock(mutex_);
    roll_results_.assign(results.begin(), results.end());
  }
  void fail_gc(StoreError error) {
    std::lock_guard lock(mutex_);
    gc_error_ = std::move(error);
  }
  void set_gc_has_work(bool work) {
    std::lock_guard lock(mutex_);
    gc_has_work_ = work;
  }
  void fail_syncs() {
    std::lock_guard lock(mutex_);
    sync_fails_ = true;
  }
  // Waits (up to a minute) until `count` syncs or `rolls` rolls were made.
  void wait_for(uint64_t syncs, uint64_t rolls = 0) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(cv_.wait_for(lock, 60s, [&] { return syncs_ >= syncs && rolls_ >= rolls; }));
  }

  uint64_t rolls() const {
    std::lock_guard lock(mutex_);
    return rolls_;
  }
  uint64_t gcs() const {
    std::lock_guard lock(mutex_);
    return gcs_;
  }
  uint64_t syncs() const {
    std::lock_guard lock(mutex_);
    return syncs_;
  }
  std::string thread_name() const {
    std::lock_guard lock(mutex_);
    return thread_name_;
  }
  std::vector<StoreError> failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<StoreResult<uint64_t>> roll_results_;
  std::optional<StoreError> gc_error_;
  bool gc_has_work_ = false;
  bool sync_fails_ = false;
  uint64_t rolls_ = 0, gcs_ = 0, syncs_ = 0;
  std::string thread_name_;
  std::vector<StoreError> failures_;
};

std::unique_ptr<Flusher> start(std::shared_ptr<FlushTarget> target, uint64_t period_ms) {
  auto flusher = Flusher::start("log flusher", std::move(target), period_ms);
  EXPECT_TRUE(flusher);
  return std::move(flusher).value();
}

// Waits (up to a minute) for an error line.
void wait_for_line(base::log::ScopedCapture& capture, std::string_view text) {
  for (int i = 0; i < 6000 && !capture.sink().contains(Level::Error, text); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(capture.sink().contains(Level::Error, text)) << text;
}

TEST(Flusher, CyclesOnItsNamedThreadWithOneCleaningCallWhenThereIsNoWork) {
  auto target = std::make_shared<FakeTarget>();
  auto flusher = start(target, 5);
  target->wait_for(3);
  flusher.reset();
  EXPECT_EQ(target->thread_name(), "log flusher");
  EXPECT_EQ(target->gcs(), target->syncs());
  EXPECT_EQ(target->rolls(), target->syncs()) << "a cycle that sealed nothing ends at shutdown";
}

TEST(Flusher, CleaningIsCutOffAtHalfThePeriod) {
  auto target = std::make_shared<FakeTarget>();
  target->set_gc_has_work(true);
  auto flusher = start(target, 4);
  target->wait_for(3);
}

TEST(Flusher, ShutdownWakesTheSleeperAndSealsUntilNothingIsLeft) {
  auto target = std::make_shared<FakeTarget>();
  target->script_rolls({uint64_t{40}, uint64_t{7}, uint64_t{0}, uint64_t{9}});
  auto flusher = start(target, kHour);
  target->wait_for(1);  // now asleep for an hour
  flusher.reset();
  EXPECT_EQ(target->rolls(), 3u) << "rolls go on until one finds nothing";
  EXPECT_EQ(target->syncs(), 1u) << "no cleaning or sync once shutting down";
  EXPECT_EQ(target->gcs(), 1u);
}

// Once the flusher stops, nothing makes writes durable in the background:
// the store must fail instead of accepting them as if something did. After
// a failed sync the kernel may have dropped the dirty pages, so the next
// sync proves nothing: no second sync is tried.
TEST(Flusher, AFailedRollCleaningStepOrSyncFailsTheStoreAndEndsTheThread) {
  struct Case {
    const char* name;
    std::function<void(FakeTarget&)> arrange;
    const char* line;
    StoreError error;
  };
  const Case cases[] = {
      {"roll", [](FakeTarget& t) { t.script_rolls({store_err(StoreError::unsupported("no rolls today"))}); },
       "failed to flush from periodic flush thread: Unsupported: no rolls today",
       StoreError::unsupported("no rolls today")},
      {"cleaning", [](FakeTarget& t) { t.fail_gc(StoreError::corruption()); },
       "failed to clean file from periodic flush thread: Read corrupted data at file offset None backtrace ()",
       StoreError::corruption()},
      {"sync", [](FakeTarget& t) { t.fail_syncs(); },
       "failed to fsync from periodic flush thread: Input/output error (os error 5)",
       StoreError::io(IoError::from_errno(EIO))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::log::ScopedCapture capture(Level::Error);
    auto target = std::make_shared<FakeTarget>();
    c.arrange(*target);
    auto flusher = start(target, 1);
    wait_for_line(capture, c.line);
    flusher.reset();  // joins a thread that has ended already
    EXPECT_EQ(target->rolls(), 1u) << "the thread ended at its first failure";
    EXPECT_LE(target->syncs(), 1u);
    EXPECT_EQ(target->failures(), std::vector<StoreError>{c.error});
  }
}

// The flusher over a real log, without cleaning.
class LogTarget final : public FlushTarget {
 public:
  explicit LogTarget(Log log) : log_(std::move(log)) {}
  StoreResult<uint64_t> roll_iobuf() override { return log_.roll_iobuf(); }
  StoreResult<bool> attempt_gc() override { return false; }
  fs::IoResult<void> sync() override { return log_.config().file->sync(); }
  void fail(StoreError error) override { log_.iobufs().fail(std::move(error)); }

 private:
  Log log_;
};

TEST(Flusher, MakesWritesDurableWithoutAFlush) {
  testing::LogFixture fx(4096);
  Log log = fx.start();
  auto flusher = start(std::make_shared<LogTarget>(log), 10);
  auto reserved = log.reserve(LogKind::Replace, 7, LogItem::counter(5)).value();
  const Lsn last = reserved.lsn() + static_cast<Lsn>(reserved.log_size()) - 1;
  ASSERT_TRUE(reserved.complete());
  for (int i = 0; i < 6000 && log.iobufs().stable_lsn() < last; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(log.iobufs().stable_lsn(), last);
}

}  // namespace
}  // namespace vellum
