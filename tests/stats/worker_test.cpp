#include "stats/worker.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/log.hpp"
#include "db/support.hpp"
#include "fakes/zoned_clock.hpp"

namespace mq::stats {
namespace {

using base::log::Level;

class StatsWorkerTest : public db::testing::FaultyDatabaseTest {
 protected:
  StatsWorkerTest() { clock.set_local(2024, 3, 5, 12, 0); }

  records::RawStats stored() {
    auto raw = load_usage_stats(*db);
    EXPECT_TRUE(raw.has_value()) << raw.error();
    return raw ? *raw : records::RawStats{};
  }

  fakes::ZonedClock clock{"Europe/Berlin"};
};

TEST_F(StatsWorkerTest, RecordsEventsSentAfterItStartsAndGoesOnAfterAFailure) {
  base::log::ScopedCapture capture;
  {
    StatsWorker worker(clock);
    worker.send_expansion_event("early", 1);  // before start: lost
    worker.start([this] { return db; });
    worker.start([this] { return db; });  // a second start changes nothing
    // A reset that cannot remove the record serves as a barrier here: it
    // answers once the worker has handled every event sent before it.
    faults->fail_remove = true;
    worker.send_expansion_event("sig", 4);
    EXPECT_FALSE(worker.reset(*db).has_value());
    faults->fail_insert = true;
    worker.send_expansion_event("lost", 9);
    EXPECT_FALSE(worker.reset(*db).has_value());
    faults->fail_insert = false;
    worker.send_expansion_event("direct", 6);
  }  // the worker records what is queued, then ends
  const auto raw = stored();
  EXPECT_EQ(raw.total_expansions, 2u);
  EXPECT_EQ(raw.total_chars_saved, 10u);
  EXPECT_EQ(raw.snippet_usage, (std::map<std::string, std::uint64_t>{{"direct", 1}, {"sig", 1}}));

  std::vector<std::string> lines;
  for (const auto& line : capture.sink().lines()) {
    if (line.target == "mirabelquill_lib::stats") lines.push_back(line.message);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[Stats] Background worker started",
                       "[Stats] Failed to record expansion: " + db::testing::kInjectedText,
                       "[Stats] Background worker stopped",
                   }));
}

TEST_F(StatsWorkerTest, ResetWaitsForTheWorkerAndReportsItsFailure) {
  StatsWorker worker(clock);
  worker.start([this] { return db; });
  worker.send_expansion_event("sig", 1);
  ASSERT_TRUE(worker.reset(*db).has_value());
  EXPECT_FALSE(*db->get_raw(kStatsKey)) << "the event sent before is recorded before the removal";
  faults->fail_remove = true;
  EXPECT_EQ(worker.reset(*db).error(), db::testing::kInjectedText);
}

TEST_F(StatsWorkerTest, WhileTheStoreIsClosedEventsAndResetsFail) {
  base::log::ScopedCapture capture;
  StatsWorker worker(clock);
  worker.start([] { return std::shared_ptr<db::Database>(); });
  worker.send_expansion_event("sig", 1);
  EXPECT_EQ(worker.reset(*db).error(), "the store is closed");
  EXPECT_TRUE(capture.sink().contains(Level::Error, "[Stats] Failed to record expansion: the store is closed"));
}

// A burst of events from several threads is still being recorded when the
// reset comes: no recording that read the record before the reset may write
// its counts back. Once the reset has answered, only later events count.
TEST_F(StatsWorkerTest, NoOlderCountComesBackAfterAReset) {
  constexpr int kThreads = 4, kEach = 100;
  for (int round = 0; round < 3; ++round) {
    {
      StatsWorker worker(clock);
      worker.start([this] { return db; });
      std::vector<std::thread> senders;
      for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&worker, t] {
          for (int i = 0; i < kEach; ++i) worker.send_expansion_event("k" + std::to_string(t), 1);
        });
      }
      for (auto& s : senders) s.join();
      ASSERT_TRUE(worker.reset(*db).has_value());
      worker.send_expansion_event("after", 2);
    }  // the worker drains its queue
    const auto raw = stored();
    EXPECT_EQ(raw.total_expansions, 1u) << "round " << round;
    EXPECT_EQ(raw.snippet_usage, (std::map<std::string, std::uint64_t>{{"after", 1}}));
  }
}

}  // namespace
}  // namespace mq::stats
