// The automatic sync's commands on the real runtime, every wait shortened to
// 1 ms: a restart racing the task's own end leaves exactly one task, two
// starts at once claim once, and the status follows the task.
#include "commands/auto_sync.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/log.hpp"
#include "fakes/recording_events.hpp"
#include "fakes/vellum/memory_store.hpp"
#include "lib/runtime.hpp"
#include "platform/data_protection.hpp"
#include "sync/cloud.hpp"
#include "db/data_change.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::commands {
namespace {

using namespace std::chrono_literals;

// A reply as one text: the JSON, or "error: " and the error's text.
std::string text(const CommandResult& reply) { return reply ? *reply : "error: " + reply.error(); }

class AutoSyncCommandsTest : public ::testing::Test {
 protected:
  AutoSyncCommandsTest() {
    db::record_data_change(0);
    auto db = std::make_shared<db::Database>(
        vellum::memory::open(), std::make_shared<platform::DataProtection>(dir_.path() / "secret.key"));
    auto config = db->get_config().value();
    config.account_type = "github";
    config.github_token = "token";
    config.auto_sync = true;
    config.auto_sync_second = 5;
    EXPECT_TRUE(db->save_config(config).has_value());
    store_.manage(std::move(db));
  }

  sync::AutoSyncEnvironment env() {
    return {.push =
                [this](db::Database&) -> sync::SyncResult<records::CloudSyncReport> {
                  pushes_.fetch_add(1);
                  return sync::make_report("push", "Push completed", {});
                },
            .events = &events_,
            .after = [this](std::chrono::milliseconds, std::function<void()> work) { runtime_.after(1ms, std::move(work)); },
            .unix_now = [] { return std::int64_t{0}; }};
  }

  // Waits until `done` holds, for at most 10 s.
  static bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(1ms);
    return done();
  }

  void restart() {
    std::promise<CommandResult> answer;
    restart_auto_sync(env(), store_, state_, [&](CommandResult r) { answer.set_value(std::move(r)); });
    EXPECT_EQ(text(answer.get_future().get()), "null");
  }

  vellum::testing::TempDir dir_;
  lib::DbState store_;
  lib::AutoSyncState state_;
  fakes::RecordingEvents events_;
  std::atomic<int> pushes_{0};
  lib::Runtime runtime_{4};
};

TEST_F(AutoSyncCommandsTest, RestartsRacingTheTasksEndLeaveOneTask) {
  EXPECT_EQ(text(get_auto_sync_status(state_)), "false");
  sync::start_auto_sync(env(), store_, state_);
  for (int i = 0; i < 300; ++i) {
    restart();
    // The settings call for a task: whichever won, one runs.
    ASSERT_TRUE(eventually([&] { return state_.running.load(); })) << "no task after restart " << i;
  }
  EXPECT_EQ(text(get_auto_sync_status(state_)), "true");
  const int before = pushes_.load();
  ASSERT_TRUE(eventually([&] { return pushes_.load() > before + 2; }));

  sync::stop_auto_sync(state_);
  ASSERT_TRUE(eventually([&] { return !state_.running.load(); }));
  EXPECT_EQ(text(get_auto_sync_status(state_)), "false");
  // A second task that outlived the first would go on pushing.
  std::this_thread::sleep_for(20ms);
  const int settled = pushes_.load();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(pushes_.load(), settled);
}

TEST_F(AutoSyncCommandsTest, TwoStartsAtOnceClaimOnce) {
  for (int round = 0; round < 200; ++round) {
    base::log::ScopedCapture capture(base::log::Level::Info);
    std::thread setup([&] { sync::start_auto_sync(env(), store_, state_); });
    sync::start_auto_sync(env(), store_, state_);
    setup.join();
    int started = 0;
    for (const auto& line : capture.sink().lines()) started += line.message == "[AutoSync] Starting background auto sync task";
    ASSERT_EQ(started, 1) << "round " << round;
    sync::stop_auto_sync(state_);
    ASSERT_TRUE(eventually([&] { return !state_.running.load(); }));
  }
}

TEST_F(AutoSyncCommandsTest, NotifyDataChangeAnswersNull) {
  db::record_data_change(0);
  EXPECT_EQ(text(notify_data_change()), "null");
  EXPECT_GT(db::last_data_change(), 0);
  db::record_data_change(0);
}

}  // namespace
}  // namespace mq::commands
