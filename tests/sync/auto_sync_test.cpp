// The automatic sync task in virtual time: a scripted push, an in-memory
// store, timers and wall clock driven by the test.
#include "sync/auto_sync.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "fakes/recording_events.hpp"
#include "fakes/vellum/memory_store.hpp"
#include "fakes/virtual_clock.hpp"
#include "platform/data_protection.hpp"
#include "records/kit.hpp"
#include "sync/cloud.hpp"
#include "db/data_change.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::sync {
namespace {

using namespace std::chrono_literals;
using records::CloudSyncReport;
using records::SyncError;

// The wall clock at the virtual start, in Unix seconds.
constexpr std::int64_t kEpoch = 1'800'000'000;
// Logged by some endings and not by others: a stop noticed during the wait between pushes has its
// own line and leaves this one out, which the tests below check.
constexpr std::string_view kStopped = "[AutoSync] Background task stopped";

// The counts come in the order created, updated, deleted, failed. `report(0)` is a push that
// changed nothing; "Push completed" is the message the log entries are later compared with.
CloudSyncReport report(std::uint64_t created, std::uint64_t updated = 0, std::uint64_t deleted = 0,
                       std::uint64_t failed = 0) {
  return make_report("push", "Push completed", {created, updated, deleted, failed});
}

// Signed in to GitHub with a token, automatic sync on every 15 s, unless
// changed.
struct Settings {
  std::string account_type = "github";
  std::optional<std::string> github_token = "token";
  std::optional<std::string> gitee_token;
  bool auto_sync = true;
  std::int32_t second = 15;

  // These return a changed copy, so calls chain from the defaults:
  // `Settings().account("gitee").github(std::nullopt).gitee("t")` leaves just the gitee token, and
  // the object they start from stays as it was.
  Settings account(std::string type) const { return with([&](Settings& s) { s.account_type = type; }); }
  Settings github(std::optional<std::string> token) const { return with([&](Settings& s) { s.github_token = token; }); }
  Settings gitee(std::optional<std::string> token) const { return with([&](Settings& s) { s.gitee_token = token; }); }
  Settings off() const { return with([](Settings& s) { s.auto_sync = false; }); }
  Settings every(std::int32_t seconds) const { return with([&](Settings& s) { s.second = seconds; }); }

 private:
  template <class F>
  Settings with(F f) const {
    Settings s = *this;
    f(s);
    return s;
  }
};

// Wires the task to a store in memory, a clock that moves when the test says so and a scripted
// push. A test saves settings with `configure`, calls `start`, moves time with `advance_to` and
// then looks at the push times, the log lines, the events and the stored entries. The time of the
// last data change lives outside the fixture, so it is reset to 0 before and after each test to
// keep one test from delaying the pushes of another.
class AutoSyncTest : public ::testing::Test {
 public:
  AutoSyncTest() {
    db::record_data_change(0);
    store_.manage(open_store());
  }
  ~AutoSyncTest() override { db::record_data_change(0); }

  // Builds a new database object on each call, with the key path in the fixture's own directory; a
  // test that closes the store uses it to supply the next one.
  std::shared_ptr<db::Database> open_store() {
    auto secrets = std::make_shared<platform::DataProtection>(dir_.path() / "secret.key");
    auto db = std::make_shared<db::Database>(vellum::memory::open(), secrets);
    db->set_user_id("github");
    return db;
  }

  // Changes five fields of the stored configuration and leaves the rest as read. Returns void
  // because ASSERT_TRUE needs that; on failure it leaves this function but not the calling test.
  void configure(const Settings& s) {
    auto db = store_.get();
    auto config = db->get_config().value();
    config.account_type = s.account_type;
    config.github_token = s.github_token;
    config.gitee_token = s.gitee_token;
    config.auto_sync = s.auto_sync;
    config.auto_sync_second = s.second;
    ASSERT_TRUE(db->save_config(config).has_value());
  }

  // The functions hold `this`, so the environment must not outlive the fixture. A push notes its
  // virtual time and takes the next answer from `script_`; once the script is empty, it reports no
  // changes.
  AutoSyncEnvironment env() {
    return {.push =
                [this](db::Database&) -> SyncResult<CloudSyncReport> {
                  push_times_.push_back(clock_.elapsed());
                  if (on_push_) on_push_();
                  if (script_.empty()) return report(0);
                  auto next = script_.front();
                  script_.pop_front();
                  return next;
                },
            .events = &events_,
            .after = [this](std::chrono::milliseconds delay,
                            std::function<void()> work) { clock_.run_after(delay, std::move(work)); },
            .unix_now = [this] { return unix_now(); }};
  }

  // Whole seconds, rounded down: 2900 ms after the start is still kEpoch + 2.
  std::int64_t unix_now() const {
    return kEpoch + std::chrono::duration_cast<std::chrono::seconds>(clock_.elapsed()).count();
  }

  void start() { start_auto_sync(env(), store_, state_); }
  // Takes a time since the virtual start, not a step: after `advance_to(3s)`, `advance_to(8s)`
  // moves the clock by 5 s. Times in a test therefore have to rise.
  void advance_to(std::chrono::milliseconds t) { clock_.advance(t - clock_.elapsed()); }

  // Compares the whole message and ignores the level; tests that care about the level ask the
  // sink's `contains` instead.
  bool logged(std::string_view line) {
    for (const auto& l : capture_.sink().lines()) {
      if (l.message == line) return true;
    }
    return false;
  }
  std::vector<records::SyncLog> entries() { return store_.get()->get_sync_logs().value(); }

  // Members are destroyed in reverse order, so the clock and the work queued in it go before the
  // state and the store handed to the task, and the directory goes last.
  vellum::testing::TempDir dir_;
  base::log::ScopedCapture capture_;
  lib::DbState store_;
  lib::AutoSyncState state_;
  fakes::VirtualClock clock_;
  fakes::RecordingEvents events_;
  // The front is the answer to the next push; an element is either a report or an error.
  std::deque<SyncResult<CloudSyncReport>> script_;
  std::vector<std::chrono::milliseconds> push_times_;
  std::function<void()> on_push_;
};

TEST_F(AutoSyncTest, PushesAfterTheStartWaitThenEveryInterval) {
  struct Case {
    std::int32_t second;
    std::chrono::seconds interval;
  };
  // Intervals below 5 s, negative ones included, are raised to 5 s: -1, 0 and 3 push at 3, 8, 13
  // and 18 s like 5 itself, while 15 pushes at 3, 18, 33 and 48 s.
  for (const Case c : {Case{-1, 5s}, Case{0, 5s}, Case{3, 5s}, Case{5, 5s}, Case{6, 6s}, Case{15, 15s}}) {
    SCOPED_TRACE(c.second);
    // The round before left a change time near the end of its own clock. Seen from a clock that
    // starts again at zero it would lie in the future and hold back the first push.
    db::record_data_change(0);
    lib::AutoSyncState state;
    fakes::VirtualClock clock;
    std::vector<std::chrono::milliseconds> times;
    configure(Settings().every(c.second));
    AutoSyncEnvironment e = env();
    // `env()` binds the fixture's clock, so the timer, the push and the wall clock are all
    // replaced; otherwise the work would queue in a clock that this test never moves.
    e.after = [&clock](std::chrono::milliseconds d, std::function<void()> w) { clock.run_after(d, std::move(w)); };
    // The push stores gist ids, which marks the library changed: that must
    // not hold the next cycle back.
    e.push = [&](db::Database&) -> SyncResult<CloudSyncReport> {
      times.push_back(clock.elapsed());
      db::record_data_change(kEpoch + std::chrono::duration_cast<std::chrono::seconds>(clock.elapsed()).count());
      return report(1);
    };
    e.unix_now = [&clock] {
      return kEpoch + std::chrono::duration_cast<std::chrono::seconds>(clock.elapsed()).count();
    };
    start_auto_sync(e, store_, state);
    // Stops exactly on the fourth push, so the comparison also shows that work due at the very end
    // of the advance has run.
    clock.advance(3s + 3 * c.interval);
    EXPECT_EQ(times, (std::vector<std::chrono::milliseconds>{3s, 3s + c.interval, 3s + 2 * c.interval,
                                                              3s + 3 * c.interval}));
    stop_auto_sync(state);
    // Gives the task time to see the stop and finish while this round's `state` and `clock` still
    // exist.
    clock.advance(c.interval);
    EXPECT_FALSE(state.running.load());
  }
}

TEST_F(AutoSyncTest, WithoutAChangeTheFirstCycleSaysSo) {
  configure(Settings());
  start();
  EXPECT_TRUE(state_.running.load());
  advance_to(3s);
  EXPECT_EQ(push_times_.size(), 1u);
  // The number is 2^64 - 1, the largest unsigned 64-bit value: it stands for "no change recorded"
  // and, being above any interval, does not defer the push.
  EXPECT_TRUE(logged("[AutoSync] Starting push (18446744073709551615s since last change)..."));
  EXPECT_TRUE(logged("[AutoSync] Next sync in 15 seconds"));
}

TEST_F(AutoSyncTest, ARecentChangeDefersThePushSecondBySecond) {
  configure(Settings());
  start();
  db::record_data_change(kEpoch + 1);  // 2 s before the first cycle
  advance_to(3s);
  // The change was made at 1 s and must be as old as the interval: 15 s less the 2 s already past
  // leaves 13 s.
  EXPECT_TRUE(logged("[AutoSync] Data changed 2s ago, waiting 13s more before sync (debounce)"));
  advance_to(15s);
  EXPECT_TRUE(push_times_.empty());
  EXPECT_TRUE(logged("[AutoSync] Data changed 14s ago, waiting 1s more before sync (debounce)"));
  // At 16 s the change is exactly 15 s old, which is enough. The push comes then and not at 18 s,
  // because a deferred cycle looks again each second instead of waiting a full interval.
  advance_to(16s);
  EXPECT_EQ(push_times_, std::vector<std::chrono::milliseconds>{16s});
  EXPECT_TRUE(logged("[AutoSync] Starting push (15s since last change)..."));
}

TEST_F(AutoSyncTest, AChangeTimeInTheFutureCountsAsJustNow) {
  configure(Settings().every(5));
  start();
  // The change lies 97 s ahead when the first cycle runs. Its age is taken as 0 and does not wrap
  // to a huge unsigned number, which would have let the push through.
  db::record_data_change(kEpoch + 100);
  advance_to(3s);
  EXPECT_TRUE(logged("[AutoSync] Data changed 0s ago, waiting 5s more before sync (debounce)"));
  EXPECT_TRUE(push_times_.empty());
}

TEST_F(AutoSyncTest, EveryEndingHasItsLines) {
  struct Case {
    const char* name;
    std::function<void(AutoSyncTest&, lib::AutoSyncState&)> act;  // at 5 s, in the wait after the first push
    std::chrono::milliseconds until;
    std::vector<std::string_view> lines;
    bool stopped_line;
  };
  // A stop is noticed within a second, at 6 s, but changed settings are read at the next cycle, at
  // 3 + 15 = 18 s. The "dropbox" account ends like a removed token although the github token is
  // still stored: a token counts for its own account type.
  const std::vector<Case> cases = {
      {"stop during the wait", [](AutoSyncTest&, lib::AutoSyncState& s) { stop_auto_sync(s); }, 6s,
       {"[AutoSync] Received stop signal during wait, exiting"}, false},
      {"switched off", [](AutoSyncTest& t, lib::AutoSyncState&) { t.configure(Settings().off()); }, 18s,
       {"[AutoSync] Auto sync disabled, stopping"}, true},
      {"local", [](AutoSyncTest& t, lib::AutoSyncState&) { t.configure(Settings().account("local")); }, 18s,
       {"[AutoSync] Changed to local account, stopping"}, true},
      {"token removed", [](AutoSyncTest& t, lib::AutoSyncState&) { t.configure(Settings().github(std::nullopt)); }, 18s,
       {"[AutoSync] Token removed, stopping"}, true},
      {"another account type", [](AutoSyncTest& t, lib::AutoSyncState&) { t.configure(Settings().account("dropbox")); }, 18s,
       {"[AutoSync] Token removed, stopping"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A capture of its own for each round, so that a line from an earlier case cannot satisfy this
    // one.
    base::log::ScopedCapture capture;
    lib::AutoSyncState state;
    fakes::VirtualClock clock;
    // Undoes what the previous case did to the settings, as the store is shared by all rounds.
    configure(Settings());
    AutoSyncEnvironment e = env();
    e.after = [&clock](std::chrono::milliseconds d, std::function<void()> w) { clock.run_after(d, std::move(w)); };
    e.push = [](db::Database&) -> SyncResult<CloudSyncReport> { return report(0); };
    start_auto_sync(e, store_, state);
    clock.advance(5s);
    ASSERT_TRUE(state.running.load());
    c.act(*this, state);
    // `until` counts from the start and the clock already stands at 5 s.
    clock.advance(c.until - 5s);
    EXPECT_FALSE(state.running.load());
    for (auto line : c.lines) EXPECT_TRUE(capture.sink().contains(base::log::Level::Info, line)) << line;
    EXPECT_EQ(capture.sink().contains(base::log::Level::Info, kStopped), c.stopped_line);
    // A finished task must leave no timer behind, or it could wake up after its end.
    EXPECT_EQ(clock.pending_tasks(), 0u);
  }
}

TEST_F(AutoSyncTest, AStopDuringTheStartWaitIsSeenAtTheFirstCycle) {
  configure(Settings());
  start();
  advance_to(1s);
  stop_auto_sync(state_);
  // Unlike the wait between pushes, the start wait is one single delay: nothing looks at the stop
  // request before 3 s, so the task still counts as running at 2.9 s. It then logs both the stop
  // line and `kStopped`.
  advance_to(2900ms);
  EXPECT_TRUE(state_.running.load());
  advance_to(3s);
  EXPECT_FALSE(state_.running.load());
  EXPECT_TRUE(push_times_.empty());
  EXPECT_TRUE(logged("[AutoSync] Received stop signal, exiting"));
  EXPECT_TRUE(logged(kStopped));
}

TEST_F(AutoSyncTest, UnreadableSettingsBackOffThirtySeconds) {
  configure(Settings());
  start();
  // Closed after the start, because starting reads the settings too; the first cycle is then the
  // one that fails.
  ASSERT_TRUE(store_.close(1s));
  advance_to(3s);
  EXPECT_TRUE(logged("[AutoSync] Failed to get config: the store is closed"));
  store_.manage(open_store());
  configure(Settings());
  // With the normal interval the next try would come at 18 s. Nothing by 32 s and a push at 33 s
  // show the separate wait of 30 s after the failure at 3 s, and that the task takes the
  // replacement store from `store_`.
  advance_to(32s);
  EXPECT_TRUE(push_times_.empty());
  advance_to(33s);
  EXPECT_EQ(push_times_, std::vector<std::chrono::milliseconds>{33s});
  EXPECT_TRUE(state_.running.load());
}

TEST_F(AutoSyncTest, AFailedPushIsLoggedAnnouncedAndRetried) {
  configure(Settings().every(5));
  // One scripted failure; the second push finds the script empty and succeeds.
  script_ = {base::unexpected(SyncError::auth_failed())};
  start();
  advance_to(3s);
  ASSERT_EQ(entries().size(), 1u);
  const records::SyncLog entry = entries()[0];
  EXPECT_EQ(entry.action, "push");
  EXPECT_EQ(entry.status, "error");
  EXPECT_EQ(entry.message, "Authentication failed");
  // A failed push has no report, so its entry carries no counts.
  EXPECT_FALSE(entry.details.has_value());
  // The payload is JSON, so the message appears as a quoted string.
  EXPECT_EQ(events_.events(),
            (std::vector<fakes::RecordingEvents::Event>{{"", "auto-sync-error", "\"Authentication failed\""}}));
  EXPECT_TRUE(capture_.sink().contains(base::log::Level::Error, "[AutoSync] Sync failed: Authentication failed"));
  // The retry comes after the usual interval, 3 + 5 = 8 s: a failure neither lengthens the wait
  // nor ends the task, even when the sign-in was refused.
  advance_to(8s);
  EXPECT_EQ(push_times_.size(), 2u);
  EXPECT_TRUE(state_.running.load());
}

TEST_F(AutoSyncTest, ReportsAreAnnouncedAndOnlyRealChangesLogged) {
  configure(Settings().every(5));
  const CloudSyncReport idle = report(0);
  // 2^32 + 3 is 4294967299. The log line and the event carry it in full, while the stored entry is
  // expected to keep the low 32 bits, which are 3.
  const CloudSyncReport busy = report((1ull << 32) + 3, 2, 1, 1);  // one failure: still "success"
  script_ = {idle, busy};
  start();
  advance_to(8s);
  ASSERT_EQ(push_times_.size(), 2u);
  EXPECT_EQ(events_.events(), (std::vector<fakes::RecordingEvents::Event>{
                                  {"", "auto-sync-completed", records::write_json(idle)},
                                  {"", "auto-sync-completed", records::write_json(busy)}}));
  EXPECT_TRUE(logged("[AutoSync] Sync completed: 0 created, 0 updated, 0 deleted, 0 failed"));
  EXPECT_TRUE(logged("[AutoSync] Sync completed: 4294967299 created, 2 updated, 1 deleted, 1 failed"));
  const auto logs = entries();
  // Two pushes but one entry: the idle one is announced as an event and not stored.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].status, "success");
  EXPECT_EQ(logs[0].message, busy.message);
  EXPECT_EQ(logs[0].details, (records::SyncLogDetails{.created = 3, .updated = 2, .deleted = 1, .failed = 1,
                                                       .conflicts = {}}));
}

TEST_F(AutoSyncTest, ALastingFailureWritesOneEntryUntilItChangesOrAPushGetsThrough) {
  configure(Settings().every(5));
  const auto auth = base::unexpected(SyncError::auth_failed());
  const auto net = base::unexpected(SyncError::http("Connection refused"));
  // An entry is written when the failure differs from the one before it: the 1st push (auth), the
  // 4th (net) and the 7th (auth, after a success). The 6th adds its own entry because it changed
  // something. The 8th changed nothing and adds none, yet it clears the remembered failure, so the
  // 9th is written again. That makes three auth, one net and one "Push completed".
  script_ = {auth, auth, auth, net, net, report(1), auth, report(0), auth};
  start();
  // The first push at 3 s and eight more at 5 s steps, ending at 43 s.
  advance_to(3s + 8 * 5s);
  ASSERT_EQ(push_times_.size(), 9u);
  // Entries written within one real millisecond have no order among them.
  std::multiset<std::string> messages;
  for (const auto& entry : entries()) messages.insert(entry.message);
  EXPECT_EQ(messages, (std::multiset<std::string>{"Authentication failed", "Authentication failed",
                                                  "Authentication failed",
                                                  SyncError::http("Connection refused").to_string(),
                                                  "Push completed"}));
  // Events are not held back like entries: a repeated failure is announced each time.
  EXPECT_EQ(events_.events().size(), 9u);
}

TEST_F(AutoSyncTest, StartFollowsTheSettings) {
  struct Case {
    const char* name;
    Settings settings;
    const char* line;
    bool starts;
  };
  const std::vector<Case> cases = {
      {"github with a token", Settings(), "[AutoSync] Starting background auto sync task", true},
      {"an empty token counts", Settings().github(""), "[AutoSync] Starting background auto sync task", true},
      {"gitee with its token", Settings().account("gitee").github(std::nullopt).gitee("t"),
       "[AutoSync] Starting background auto sync task", true},
      {"switched off", Settings().off(), "[AutoSync] Auto sync disabled, not starting", false},
      {"local, whatever the tokens", Settings().account("local").gitee("t"),
       "[AutoSync] Local account, not starting auto sync", false},
      {"gitee with only a github token", Settings().account("gitee"),
       "[AutoSync] No token configured, not starting auto sync", false},
      {"another account type", Settings().account("dropbox"), "[AutoSync] No token configured, not starting auto sync",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::log::ScopedCapture capture;
    lib::AutoSyncState state;
    // A stop request left over from earlier. Starting must clear it even when the settings then
    // keep the task from running, as the check below expects in each case.
    state.stop = true;
    configure(c.settings);
    start_auto_sync(env(), store_, state);
    EXPECT_FALSE(state.stop.load());
    // Nothing moves the clock in this test, so the flag is set by the start itself and not by the
    // first cycle.
    EXPECT_EQ(state.running.load(), c.starts);
    EXPECT_TRUE(capture.sink().contains(base::log::Level::Info, c.line));
    if (c.starts) {
      // The first task is still waiting for its first cycle, and that already makes a second start
      // a no-op.
      start_auto_sync(env(), store_, state);
      EXPECT_TRUE(capture.sink().contains(base::log::Level::Info, "[AutoSync] Already running, skipping start"));
    }
  }
}

TEST_F(AutoSyncTest, ARestartDuringTheWaitKeepsTheTaskWhichReadsTheNewSettings) {
  configure(Settings());
  start();
  advance_to(5s);
  configure(Settings().off());
  stop_auto_sync(state_);
  start();  // before the task's next check: the request is withdrawn
  // The settings are switched off by now, yet the line is not "Auto sync disabled, not starting":
  // a running task is noticed before the settings decide.
  EXPECT_TRUE(logged("[AutoSync] Already running, skipping start"));
  // The stop was withdrawn before the task's check at 6 s, so it lives on to its next cycle at 3 +
  // 15 = 18 s and ends there because of the settings.
  advance_to(18s);
  EXPECT_FALSE(state_.running.load());
  EXPECT_TRUE(logged("[AutoSync] Auto sync disabled, stopping"));
  EXPECT_FALSE(logged("[AutoSync] Received stop signal during wait, exiting"));
}

}  // namespace
}  // namespace mq::sync
