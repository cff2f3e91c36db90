// The automatic sync with the real push against the gist fake, timers in
// virtual time: the first cycle uploads the new snippet and logs it, the
// next finds nothing pending and adds no entry.
#include <gtest/gtest.h>

#include "fakes/recording_events.hpp"
#include "fakes/virtual_clock.hpp"
#include "machine.hpp"
#include "sync/auto_sync.hpp"
#include "sync/cloud.hpp"
#include "db/data_change.hpp"

namespace mq::sync {
namespace {

using namespace std::chrono_literals;

TEST(AutoSyncGistTest, PushesTheNewSnippetOnceAndLogsOnlyThatPush) {
  mq::testing::GistFake fake;
  testing::Machine machine("github", fake.token());
  auto config = machine.db().get_config().value();
  config.auto_sync = true;
  config.auto_sync_second = 5;
  ASSERT_TRUE(machine.db().save_config(config).has_value());
  machine.add_snippet(machine.root(), "greeting", {{"hello.txt", "Hello"}});
  db::record_data_change(0);

  lib::DbState store;
  store.manage(machine.handle());
  lib::AutoSyncState state;
  fakes::VirtualClock clock;
  fakes::RecordingEvents events;
  // The push marks the library changed at the real time; the task's clock
  // runs on from there by the virtual time.
  const std::int64_t real_start =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const AutoSyncEnvironment env{
      .push = [endpoints = testing::endpoints_of(fake)](db::Database& db) { return push_to_cloud(db, endpoints); },
      .events = &events,
      .after = [&clock](std::chrono::milliseconds d, std::function<void()> w) { clock.run_after(d, std::move(w)); },
      .unix_now = [&] {
        return real_start + std::chrono::duration_cast<std::chrono::seconds>(clock.elapsed()).count();
      }};
  start_auto_sync(env, store, state);
  clock.advance(3s);
  ASSERT_EQ(fake.gists(mq::testing::GistFake::Flavor::GitHub).size(), 1u);
  auto logs = machine.db().get_sync_logs().value();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].status, "success");
  EXPECT_EQ(logs[0].details->created, 1u);

  clock.advance(5s);
  EXPECT_EQ(events.events().size(), 2u);
  EXPECT_EQ(fake.gists(mq::testing::GistFake::Flavor::GitHub).size(), 1u);
  EXPECT_EQ(machine.db().get_sync_logs().value().size(), 1u);

  stop_auto_sync(state);
  clock.advance(1s);
  EXPECT_FALSE(state.running.load());
  db::record_data_change(0);
}

}  // namespace
}  // namespace mq::sync
