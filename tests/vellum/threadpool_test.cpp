/*
 * Tests the one-shot slot that carries a job's result and the pool that runs the jobs: its growth
 * under load, the retirement of extra threads, and what happens when a job throws or a thread
 * cannot be started. Most pool tests block the threads on a Gate and then push jobs, so that the
 * queue length is known exactly. A TestStarter stands in for the real thread start and counts the
 * requests. Starts are read right after a push, while effects of running jobs are awaited with
 * eventually().
 */
#include "vellum/threadpool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/log.hpp"

namespace vellum::threadpool {
namespace {

using namespace std::chrono_literals;
using base::log::Level;

template <class P>
bool eventually(P done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(OneShot, DeliversTheValueOrNothing) {
  {
    auto [filler, shot] = OneShot<int>::pair();
    std::move(filler).fill(7);
    EXPECT_EQ(std::move(shot).wait(), 7);
  }
  {
    auto [filler, shot] = OneShot<int>::pair();
    { auto dropped = std::move(filler); }
    EXPECT_EQ(std::move(shot).wait(), std::nullopt) << "an unfilled slot yields nothing";
  }
  for (bool fill : {true, false}) {
    auto [filler, shot] = OneShot<std::unique_ptr<int>>::pair();
    std::thread producer([fill, filler = std::move(filler)]() mutable {
      std::this_thread::sleep_for(10ms);
      if (fill) std::move(filler).fill(std::make_unique<int>(3));
    });
    auto got = std::move(shot).wait();  // blocks until the other thread decides
    producer.join();
    EXPECT_EQ(got.has_value(), fill);
  }
}

// The process-wide pool; nothing else in this binary uses it, so its first
// spawn happens here.
TEST(GlobalPool, StartsSevenThreadsNamedForTheOs) {
  auto answer = spawn([] { return 42; });
  ASSERT_TRUE(answer);
  EXPECT_EQ(std::move(*answer).wait(), 42);
  auto nothing = spawn([] {});
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(std::move(*nothing).wait().has_value());

  std::set<std::string> names;
  EXPECT_TRUE(eventually([&] {
    // Starting over on each round means that one single listing has to show all seven names; a
    // thread may not have its name yet when first listed.
    names.clear();
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name.starts_with("vellum-io-")) names.insert(name);
    }
    return names.size() == 7;
  }));
  EXPECT_EQ(names, (std::set<std::string>{"vellum-io-0", "vellum-io-1", "vellum-io-2", "vellum-io-3",
                                          "vellum-io-4", "vellum-io-5", "vellum-io-6"}));
}

// Starts pool threads as plain threads and records the names asked for; can
// hold a start back until released, or fail starts.
struct TestStarter {
  std::mutex mutex;
  std::vector<std::string> names;
  std::vector<std::function<void()>> held;
  bool hold = false;
  // The check follows the recording, so with 7 the first seven starts pass and the eighth, index
  // 7, makes 8 > 7 and fails.
  size_t fail_from = SIZE_MAX;  // starts with this index or later fail

  // The returned function shares ownership of the starter, so its state lasts as long as the pool
  // can call it. Failed and held starts are recorded too; 0 means success, otherwise an errno
  // value.
  static Pool::ThreadStarter make(const std::shared_ptr<TestStarter>& self) {
    return [self](const std::string& name, std::function<void()> body) {
      std::lock_guard lock(self->mutex);
      self->names.push_back(name);
      if (self->names.size() > self->fail_from) return EAGAIN;
      if (self->hold) {
        self->held.push_back(std::move(body));
      } else {
        std::thread(std::move(body)).detach();
      }
      return 0;
    };
  }
  size_t started() {
    std::lock_guard lock(mutex);
    return names.size();
  }
  // `hold` stays set, so starts asked for after this are held back again.
  void release_held() {
    std::lock_guard lock(mutex);
    for (auto& body : held) std::thread(std::move(body)).detach();
    held.clear();
  }
};

// Jobs that block until the gate opens, counting how many have begun.
class Gate {
 public:
  // promise_ must be declared before open_, which is built from its future. Jobs copy the shared
  // future and the counter's pointer, so they do not refer to the gate object. A second open()
  // would throw.
  Gate() : open_(promise_.get_future().share()) {}
  auto job() {
    return [open = open_, begun = begun_] {
      begun->fetch_add(1);
      open.wait();
    };
  }
  size_t begun() const { return begun_->load(); }
  void open() { promise_.set_value(); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> open_;
  std::shared_ptr<std::atomic<size_t>> begun_ = std::make_shared<std::atomic<size_t>>(0);
};

struct PoolFixture {
  explicit PoolFixture(std::chrono::milliseconds poll = 1000ms) {
    pool = Pool::start({.start_thread = TestStarter::make(starter), .poll_interval = poll});
  }
  // Occupies every live thread with a gate job.
  void occupy_all(Gate& gate) {
    // Needs a gate with no jobs begun, since begun() counts all its jobs. Once the wait succeeds,
    // later jobs stay queued until the gate opens or another thread starts.
    const auto threads = pool->live_threads();
    for (uint64_t i = 0; i < threads; ++i) ASSERT_TRUE(pool->push(Job(gate.job())));
    ASSERT_TRUE(eventually([&] { return gate.begun() == threads; }));
  }
  std::shared_ptr<TestStarter> starter = std::make_shared<TestStarter>();
  std::shared_ptr<Pool> pool;
};

TEST(Pool, GrowsOneThreadAtATimeUnderABacklogUpToSixteen) {
  PoolFixture f;
  EXPECT_EQ(f.starter->started(), 7u);
  Gate gate;
  f.occupy_all(gate);
  f.starter->hold = true;  // only touched by the starter under its lock from here on
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(f.pool->push(Job(gate.job())));
  EXPECT_EQ(f.starter->started(), 7u) << "a backlog of 7 does not grow the pool";

  // Seven waiting jobs were tolerated; the eighth asks for a thread, which the starter holds back,
  // so the ninth must not ask for another.
  ASSERT_TRUE(f.pool->push(Job(gate.job())));
  EXPECT_EQ(f.starter->started(), 8u);
  EXPECT_EQ(f.starter->names.back(), "vellum-io-7");
  ASSERT_TRUE(f.pool->push(Job(gate.job())));
  EXPECT_EQ(f.starter->started(), 8u) << "no second start before the first thread has begun";

  // Let each new thread begin and take a job, then push again.
  while (f.starter->started() < 20) {
    // Each round adds at most one start, since the new thread is held until the next release. The
    // count goes from 8 up to 16; there the pushes change nothing and the loop breaks, short of
    // 20, which only bounds a pool that keeps growing.
    const size_t before = f.starter->started();
    f.starter->release_held();
    ASSERT_TRUE(eventually([&] { return gate.begun() == f.pool->live_threads(); }));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.pool->push(Job(gate.job())));
    if (f.starter->started() == before) break;
  }
  EXPECT_EQ(f.pool->live_threads(), 16u);
  EXPECT_EQ(f.starter->started(), 16u);
  EXPECT_EQ(f.starter->names.back(), "vellum-io-15");

  std::atomic<bool> last_ran{false};
  auto last = f.pool->spawn([&] { last_ran = true; });
  gate.open();
  ASSERT_TRUE(last);
  EXPECT_TRUE(std::move(*last).wait().has_value());
  EXPECT_TRUE(last_ran);
}

TEST(Pool, AnIdleExtraThreadRetiresAndPermanentOnesStay) {
  PoolFixture f(20ms);
  Gate gate;
  f.occupy_all(gate);
  std::atomic<int> quick{0};
  // All seven threads are blocked, so only the thread started by the eighth push can run these
  // jobs.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(f.pool->push(Job([&] { quick.fetch_add(1); })));
  ASSERT_TRUE(eventually([&] { return quick.load() == 8; })) << "the extra thread ran the backlog";
  EXPECT_EQ(f.starter->started(), 8u);
  gate.open();
  EXPECT_TRUE(eventually([&] { return f.pool->live_threads() == 7; }));
  std::this_thread::sleep_for(200ms);  // ten more idle checks
  EXPECT_EQ(f.pool->live_threads(), 7u);
  EXPECT_FALSE(f.pool->is_broken());
}

TEST(Pool, AFailingJobBreaksThePoolWhichStillRunsJobsButCannotGrow) {
  base::log::ScopedCapture capture;
  PoolFixture f;
  auto failing = f.pool->spawn([]() -> int { throw std::runtime_error("boom"); });
  ASSERT_TRUE(failing);
  // The exception leaves the slot unfilled, so the waiter gets nothing. That may happen before the
  // pool is marked broken, hence the wait that follows.
  EXPECT_EQ(std::move(*failing).wait(), std::nullopt);
  ASSERT_TRUE(eventually([&] { return f.pool->is_broken(); }));
  EXPECT_EQ(f.pool->live_threads(), 6u);
  EXPECT_TRUE(capture.sink().contains(Level::Error,
                                      "IO thread unexpectedly terminated.\n                    please report this "
                                      "error at the vellum issue tracker. Err(boom)"));

  auto five = f.pool->spawn([] { return 5; });
  ASSERT_TRUE(five);
  EXPECT_EQ(std::move(*five).wait(), 5);

  Gate gate;
  f.occupy_all(gate);
  // Six live threads are blocked and seven jobs wait, so the next spawn calls for growth, which a
  // broken pool refuses.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(f.pool->push(Job(gate.job())));
  std::atomic<bool> ran{false};
  auto refused = f.pool->spawn([&] { ran = true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "Unexpected bug has happened: IO thread unexpectedly panicked. please report this bug on the vellum "
            "issue tracker.. PLEASE REPORT THIS BUG!");
  gate.open();
  // Waiting here also keeps `ran` alive until the queued job, which refers to it, has written it.
  EXPECT_TRUE(eventually([&] { return ran.load(); })) << "the refused job was queued all the same";
}

TEST(Pool, AThreadThatCannotBeStartedIsReportedOnce) {
  base::log::ScopedCapture capture;
  PoolFixture f;
  f.starter->fail_from = 7;
  Gate gate;
  f.occupy_all(gate);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(f.pool->push(Job(gate.job())));
  // Pushes 1 to 7 fill the backlog; 8, 9 and 10 each try a start, giving 7 + 3 = 10 recorded names
  // but one warning for the three failures.
  EXPECT_EQ(f.starter->started(), 10u) << "each push over the backlog tried again";
  EXPECT_EQ(f.pool->live_threads(), 7u);
  const auto lines = capture.sink().lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& l) {
                            return l.level == Level::Warn &&
                                   l.message == "Failed to dynamically increase the threadpool size: Resource "
                                                "temporarily unavailable (os error 11).";
                          }),
            1);
  gate.open();
}

}  // namespace
}  // namespace vellum::threadpool
