/*
 * Checks how a data change is marked: the store is flushed first, and only then does the shared
 * time of the last change move, with a trace line in the log. That time belongs to no store and
 * outlives a test, so each test sets it or reads it before comparing. If the flush fails, the
 * error is returned and the time stays.
 */
#include "db/data_change.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "base/log.hpp"
#include "db/support.hpp"

namespace mq::db {
namespace {

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(MarkDataChangedTest, FlushesThenRecordsTheTime) {
  auto faults = std::make_shared<db::testing::FaultyBackend>(vellum::memory::open());
  vellum::Db store(faults);
  base::log::ScopedCapture capture;
  const std::int64_t before = now_seconds();
  ASSERT_TRUE(mark_data_changed(store).has_value());
  EXPECT_EQ(faults->flushes, 1);
  const std::int64_t marked = last_data_change();
  EXPECT_GE(marked, before);
  // Both bounds allow equality because the times are whole seconds.
  EXPECT_LE(marked, now_seconds());
  bool logged = false;
  for (const auto& line : capture.sink().lines()) {
    logged |= line.target == "mirabelquill_lib::sync::auto_sync" &&
              line.message == "[AutoSync] Data changed, reset sync timer to " + std::to_string(marked);
  }
  EXPECT_TRUE(logged);
}

TEST(MarkDataChangedTest, AFailedFlushLeavesTheTime) {
  auto faults = std::make_shared<db::testing::FaultyBackend>(vellum::memory::open());
  vellum::Db store(faults);
  ASSERT_TRUE(mark_data_changed(store).has_value());
  const std::int64_t marked = last_data_change();
  faults->fail_flush = true;
  auto r = mark_data_changed(store);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), db::testing::kInjectedText);
  EXPECT_EQ(last_data_change(), marked);
}

// It takes no store, so it cannot write one; what it must do is move the time.
TEST(NotifyDataChangeTest, MovesTheTime) {
  // An early time is set first, since a mark left by a previous test in the same second would
  // otherwise pass the check below.
  record_data_change(1);
  base::log::ScopedCapture capture;
  const std::int64_t before = now_seconds();
  notify_data_change();
  EXPECT_GE(last_data_change(), before);
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Trace, "[AutoSync] Data changed, reset sync timer to " +
                                                                   std::to_string(last_data_change())));
}

}  // namespace
}  // namespace mq::db
