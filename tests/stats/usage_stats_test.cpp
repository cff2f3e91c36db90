/*
 * Checks how usage statistics are stored, summed and reset, with the local date set by a fake
 * clock. Events go through record_expansion into one JSON record under kStatsKey.
 * derive_usage_stats then turns the loaded record and a moment in time into sums, streak, trend,
 * top list and achievements. Tests of date arithmetic often pass a hand-built RawStats straight to
 * that derivation, so the trimming done while recording plays no part. Set the clock before
 * recording or deriving, because both take their day and UTC offset from clock.now().
 */
#include "stats/usage_stats.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/usage.hpp"
#include "db/support.hpp"
#include "fakes/zoned_clock.hpp"
#include "records/kit.hpp"
#include "stats/calendar.hpp"

namespace mq::stats {
namespace {

using records::DailyUsage;
using records::RawStats;
using records::UsageStats;

// An empty JSON object, passed to the commands as their arguments.
const records::CommandArgs kNoArgs{records::Value::parse("{}")};

class UsageStatsTest : public db::testing::DatabaseTest<db::testing::MemoryStore> {
 protected:
  void store_stats(const RawStats& raw) { put(kStatsKey, records::write_json(raw)); }
  // Goes through load_usage_stats, so a record that does not parse fails the test here. The
  // failure is not fatal: an empty RawStats is returned and the caller's own checks still run.
  RawStats stored() {
    auto raw = load_usage_stats(*db);
    EXPECT_TRUE(raw.has_value()) << raw.error();
    return raw ? *raw : RawStats{};
  }
  // ASSERT_TRUE returns from this helper alone. After a failed recording the calling test is
  // marked failed but runs on.
  void record(std::string_view key, std::uint64_t chars) {
    auto done = record_expansion(*db, key, chars, clock.now());
    ASSERT_TRUE(done.has_value()) << done.error();
  }
  // Reloads the record and reads the clock at each call, so one stored record can be asked about
  // several days in a row.
  UsageStats derived() { return derive_usage_stats(stored(), clock.now()); }

  fakes::ZonedClock clock{"Europe/Berlin"};
};

// Each date gets count 1 and no characters, so a sum over a period equals the number of listed
// days in it. The order given is kept, and totals and snippet counts stay as RawStats sets them.
RawStats with_days(std::vector<std::string> dates) {
  RawStats raw;
  for (auto& date : dates) raw.daily_usage.push_back({std::move(date), 1, 0});
  return raw;
}

TEST_F(UsageStatsTest, FreshStoreAnswersZerosAndThirteenLockedAchievements) {
  clock.set_local(2024, 3, 5, 10, 0);
  auto reply = commands::get_usage_stats(*db, clock, kNoArgs);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // Compares the whole reply as text, which pins field order, null for absent times and the order
  // of the achievements. Other tests index into that order.
  EXPECT_EQ(*reply,
            R"({"total_expansions":0,"total_chars_saved":0,"today_expansions":0,"week_expansions":0,)"
            R"("month_expansions":0,"streak":0,"last_used":null,"top_snippets":[],"daily_trend":[],"achievements":[)"
            R"({"id":"first_steps","name":"First Steps","description":"Complete 10 expansions","unlocked":false,"unlocked_at":null,"icon":"🌱"},)"
            R"({"id":"century","name":"Century","description":"Complete 100 expansions","unlocked":false,"unlocked_at":null,"icon":"💯"},)"
            R"({"id":"expert","name":"Expert","description":"Complete 500 expansions","unlocked":false,"unlocked_at":null,"icon":"⭐"},)"
            R"({"id":"master","name":"Master","description":"Complete 1,000 expansions","unlocked":false,"unlocked_at":null,"icon":"🏆"},)"
            R"({"id":"legend","name":"Legend","description":"Complete 5,000 expansions","unlocked":false,"unlocked_at":null,"icon":"👑"},)"
            R"({"id":"godlike","name":"Godlike","description":"Complete 10,000 expansions","unlocked":false,"unlocked_at":null,"icon":"🌟"},)"
            R"({"id":"streak_3","name":"3-Day Streak","description":"Use for 3 consecutive days","unlocked":false,"unlocked_at":null,"icon":"🔥"},)"
            R"({"id":"streak_7","name":"Weekly Pro","description":"Use for 7 consecutive days","unlocked":false,"unlocked_at":null,"icon":"📅"},)"
            R"({"id":"streak_30","name":"Monthly Champion","description":"Use for 30 consecutive days","unlocked":false,"unlocked_at":null,"icon":"🗓️"},)"
            R"({"id":"streak_100","name":"100-Day Warrior","description":"Use for 100 consecutive days","unlocked":false,"unlocked_at":null,"icon":"💪"},)"
            R"({"id":"chars_1k","name":"1K Saver","description":"Save 1,000 characters","unlocked":false,"unlocked_at":null,"icon":"📝"},)"
            R"({"id":"chars_10k","name":"10K Efficiency","description":"Save 10,000 characters","unlocked":false,"unlocked_at":null,"icon":"📖"},)"
            R"({"id":"chars_100k","name":"Efficiency Master","description":"Save 100,000 characters","unlocked":false,"unlocked_at":null,"icon":"📚"}]})");
  EXPECT_FALSE(raw(kStatsKey)) << "reading writes nothing";
  // The calendar emoji carries its variation selector.
  EXPECT_NE(reply->find("\xF0\x9F\x97\x93\xEF\xB8\x8F"), std::string::npos);
}

TEST_F(UsageStatsTest, TwoEventsOnOneDayAreStoredByteForByte) {
  clock.set_local(2024, 3, 5, 10, 0, 0);
  record("sig", 5);
  // The half second must show as .500 in last_used, while a whole second, as in the July event
  // below, is written without a fraction.
  clock.set_local(2024, 3, 5, 10, 0, 1, 500);
  record("direct", 7);
  EXPECT_EQ(raw(kStatsKey),
            R"({"total_expansions":2,"total_chars_saved":12,"last_used":"2024-03-05T10:00:01.500+01:00",)"
            R"("daily_usage":[{"date":"2024-03-05","count":2,"chars_saved":12}],"snippet_usage":{"direct":1,"sig":1}})");

  clock.set_local(2024, 7, 1, 9, 30);  // summer time: the offset follows
  // An event that saves 0 characters still counts as an expansion. The cutoff is now 2024-04-02,
  // so the March day is dropped from daily_usage, while snippet_usage keeps its counts: sig
  // reaches 2 and direct stays at 1.
  record("sig", 0);
  const RawStats after = stored();
  EXPECT_EQ(after.last_used, "2024-07-01T09:30:00+02:00");
  EXPECT_EQ(after.daily_usage.back(), (DailyUsage{"2024-07-01", 1, 0})) << "a new day is appended at the end";
  EXPECT_EQ(after.snippet_usage.at("sig"), 2u);

  // Asked a minute after the last event, the reply must still give 09:30, the stored time and not
  // the time of reading.
  clock.set_local(2024, 7, 1, 9, 31);
  auto reply = commands::get_usage_stats(*db, clock, kNoArgs);
  ASSERT_TRUE(reply.has_value());
  EXPECT_NE(reply->find(R"("last_used":"2024-07-01T09:30:00+02:00","top_snippets":[{"abbr":"sig","count":2},)"
                        R"({"abbr":"direct","count":1}],"daily_trend":[{"date":"2024-07-01","count":1,"chars_saved":0}])"),
            std::string::npos)
      << *reply;
}

TEST_F(UsageStatsTest, RecordingTrimsDailyEntriesBeforeTheNinetyDayCutoff) {
  // 2024-06-10 less 90 days is 2024-03-12.
  store_stats(with_days({"2024-03-10", "2024-03-11", "2024-03-12", "2024-05-01"}));
  clock.set_local(2024, 6, 10, 12, 0);
  // Trimming happens as part of recording. The day equal to the cutoff stays, and today's entry
  // joins the days that remain.
  record("sig", 1);
  std::vector<std::string> dates;
  for (const auto& d : stored().daily_usage) dates.push_back(d.date);
  EXPECT_EQ(dates, (std::vector<std::string>{"2024-03-12", "2024-05-01", "2024-06-10"}));
}

TEST_F(UsageStatsTest, KeyCapRebuildsOnlyPastFiftyKeys) {
  RawStats raw;
  // With 49 keys at count 2, the keys added later with count 1 are the lowest and so the
  // candidates for removal.
  for (int i = 0; i < 49; ++i) raw.snippet_usage["k" + std::to_string(100 + i)] = 2;
  store_stats(raw);
  clock.set_local(2024, 3, 5, 10, 0);
  record("fiftieth", 1);
  EXPECT_EQ(stored().snippet_usage.size(), 50u);
  EXPECT_EQ(stored().snippet_usage.count("fiftieth"), 1u) << "50 keys is not over the cap";

  record("k100", 1);  // 3 now, the highest
  record("new", 1);   // the 51st key: the highest 50 counts stay
  const auto usage = stored().snippet_usage;
  EXPECT_EQ(usage.size(), 50u);
  EXPECT_EQ(usage.at("k100"), 3u);
  for (int i = 1; i < 49; ++i) EXPECT_EQ(usage.count("k" + std::to_string(100 + i)), 1u);
  // Both keys have count 1 and either may be dropped. The sum accepts both outcomes, so the test
  // does not fix how ties are broken.
  EXPECT_EQ(usage.count("fiftieth") + usage.count("new"), 1u) << "one of the two keys counted 1 goes";
}

TEST_F(UsageStatsTest, WeekAndMonthSums) {
  // 2024-03-04 is a Monday; entries dated after the day asked count too.
  store_stats(with_days({"2024-02-29", "2024-03-01", "2024-03-03", "2024-03-04", "2024-03-06"}));
  struct Case {
    int month, day;
    std::uint64_t week, month_sum;
  };
  // Weeks begin on Monday. On Friday 3/1 the week starts at 2024-02-26 and takes in all five
  // entries, while the month leaves out 02-29 and gives 4. On Monday 3/4 the week restarts and
  // holds 03-04 and the later 03-06, hence 2. On 3/11 no entry is left in the week.
  for (const Case& c : {Case{2, 29, 5, 5}, Case{3, 1, 5, 4}, Case{3, 3, 5, 4}, Case{3, 4, 2, 4}, Case{3, 10, 2, 4},
                        Case{3, 11, 0, 4}}) {
    clock.set_local(2024, c.month, c.day, 12, 0);
    const UsageStats stats = derived();
    EXPECT_EQ(stats.week_expansions, c.week) << c.month << "/" << c.day;
    EXPECT_EQ(stats.month_expansions, c.month_sum) << c.month << "/" << c.day;
    // The days 29, 1, 3 and 4 have an entry of their own; 10 and 11 have none. Testing the day
    // without the month works because no day number repeats among the cases.
    EXPECT_EQ(stats.today_expansions, c.day == 4 || c.day == 3 || c.day == 1 || c.day == 29 ? 1u : 0u);
  }
}

TEST_F(UsageStatsTest, Streak) {
  struct Case {
    std::vector<std::string> dates;  // as stored, today 2024-03-05
    std::uint32_t streak;
  };
  // The count runs back from the latest date, which must be today or yesterday. 2024-02-30 has the
  // right shape but is no real day, so it is skipped like the malformed text. The last case
  // crosses the leap day: 02-28 to 03-05 is 7 days.
  const std::vector<Case> cases = {
      {{}, 0},
      {{"2024-03-03", "2024-03-04", "2024-03-05"}, 3},
      {{"2024-03-05", "2024-03-03", "2024-03-04"}, 3},  // stored out of order
      {{"2024-03-03", "2024-03-04"}, 2},                // none today yet
      {{"2024-03-03", "2024-03-05"}, 1},                // a gap breaks it
      {{"2024-03-02"}, 0},                              // latest before yesterday
      {{"2024-03-05", "2024-03-06"}, 0},                // latest after today
      {{"2024-03-05", "2024-03-04x", "2024-03-04"}, 2},  // unparsable skipped
      {{"2024-03-05", "2024-02-30", "2024-03-04"}, 2},
      {{"2024-02-28", "2024-02-29", "2024-03-01", "2024-03-02", "2024-03-03", "2024-03-04", "2024-03-05"}, 7},
  };
  clock.set_local(2024, 3, 5, 12, 0);
  for (const Case& c : cases) {
    EXPECT_EQ(derive_usage_stats(with_days(c.dates), clock.now()).streak, c.streak)
        << ::testing::PrintToString(c.dates);
  }
}

TEST_F(UsageStatsTest, StreakCountsEveryDayOfTheHistory) {
  // The streak is apart from the retention: a longer history counts whole.
  std::vector<std::string> dates;
  // Counts n down from 119 to 0, giving 120 consecutive dates from 2024-02-12 up to today,
  // 2024-06-10. That is longer than the 90 days recording would keep.
  for (int n = 119; n >= 0; --n) dates.push_back(format_date(days_before(Date{std::chrono::year(2024) / 6 / 10}, n)));
  clock.set_local(2024, 6, 10, 12, 0);
  const UsageStats stats = derive_usage_stats(with_days(dates), clock.now());
  EXPECT_EQ(stats.streak, 120u);
  // Index 9 is streak_100 in the order fixed by the fresh-store test.
  EXPECT_TRUE(stats.achievements[9].unlocked);
}

TEST_F(UsageStatsTest, TrendHoldsTheLastThirtyDaysOldestFirst) {
  // Stored out of order to show that the trend is sorted by date. 2024-02-04 lies exactly on the
  // limit and stays, 2024-02-03 falls out, and the entry dated tomorrow is kept.
  store_stats(with_days({"2024-03-05", "2024-02-04", "2024-02-03", "2024-03-01", "2024-03-06"}));
  clock.set_local(2024, 3, 5, 12, 0);  // 30 days before: 2024-02-04
  std::vector<std::string> dates;
  for (const auto& d : derived().daily_trend) dates.push_back(d.date);
  EXPECT_EQ(dates, (std::vector<std::string>{"2024-02-04", "2024-03-01", "2024-03-05", "2024-03-06"}));
}

TEST_F(UsageStatsTest, TopSnippetsAndAchievementThresholds) {
  RawStats raw;
  // Makes k10 to k34 with counts 100 to 124. With the key of count 1000 in front, place i holds
  // k(35 - i), so the twentieth, index 19, is k16 with 106.
  for (int i = 0; i < 25; ++i) raw.snippet_usage["k" + std::to_string(10 + i)] = 100 + i;
  raw.snippet_usage["fillin_copy_only"] = 1000;
  raw.total_chars_saved = 999;
  // Set apart from the snippet counts, which add up to 3800. Century staying locked shows that the
  // thresholds look at total_expansions and not at that sum.
  raw.total_expansions = 10;
  clock.set_local(2024, 3, 5, 12, 0);
  UsageStats stats = derive_usage_stats(raw, clock.now());
  // Must be fatal, since the lines below index up to 19.
  ASSERT_EQ(stats.top_snippets.size(), 20u);
  EXPECT_EQ(stats.top_snippets[0], (records::TopSnippet{"fillin_copy_only", 1000}));
  EXPECT_EQ(stats.top_snippets[1], (records::TopSnippet{"k34", 124}));
  EXPECT_EQ(stats.top_snippets[19], (records::TopSnippet{"k16", 106}));
  EXPECT_TRUE(stats.achievements[0].unlocked);   // first_steps at 10
  EXPECT_FALSE(stats.achievements[1].unlocked);  // century
  EXPECT_FALSE(stats.achievements[10].unlocked) << "999 characters";
  raw.total_chars_saved = 1000;
  stats = derive_usage_stats(raw, clock.now());
  EXPECT_TRUE(stats.achievements[10].unlocked);
  EXPECT_FALSE(stats.achievements[11].unlocked);
  // Holds for the unlocked ones too: the derivation gives no unlock time.
  for (const auto& a : stats.achievements) EXPECT_FALSE(a.unlocked_at) << a.id;
}

// Around the changes of daylight-saving time in Berlin, "N days ago" is N
// calendar days: 2024-03-31 lasts 23 hours, 2024-10-27 lasts 25.
TEST_F(UsageStatsTest, DaysAgoAreCalendarDaysAcrossDaylightSavingChanges) {
  // The first hour after the short day.
  clock.set_local(2024, 4, 1, 0, 30);
  EXPECT_EQ(clock.now().utc_offset, std::chrono::hours(2));
  // Going back 24 hours from 00:30 would land at 23:30 on 2024-03-30, because the day between had
  // 23 hours. Stepping by calendar days gives 03-31, and the streak is 2.
  EXPECT_EQ(derive_usage_stats(with_days({"2024-03-30", "2024-03-31"}), clock.now()).streak, 2u)
      << "yesterday is 2024-03-31";
  std::vector<std::string> trend;
  for (const auto& d : derive_usage_stats(with_days({"2024-03-01", "2024-03-02"}), clock.now()).daily_trend) {
    trend.push_back(d.date);
  }
  EXPECT_EQ(trend, std::vector<std::string>{"2024-03-02"}) << "30 days before is 2024-03-02";
  store_stats(with_days({"2024-01-01", "2024-01-02"}));
  record("sig", 1);
  EXPECT_EQ(stored().daily_usage.front().date, "2024-01-02") << "90 days before is 2024-01-02";
  // The two left are 2024-01-02 and the new entry for 2024-04-01.
  EXPECT_EQ(stored().daily_usage.size(), 2u);

  // The last hour of the long day, a Sunday.
  clock.set_local(2024, 10, 27, 23, 30);
  EXPECT_EQ(clock.now().utc_offset, std::chrono::hours(1));
  // Here 24 hours back is 00:30 on the same Sunday, so subtracting hours would miss yesterday. For
  // the week, 10-21 and 10-26 count and Sunday 10-20 belongs to the week before.
  const UsageStats stats = derive_usage_stats(with_days({"2024-10-20", "2024-10-21", "2024-10-26"}), clock.now());
  EXPECT_EQ(stats.streak, 1u) << "yesterday is 2024-10-26";
  EXPECT_EQ(stats.week_expansions, 2u) << "the week began on Monday 2024-10-21";
}

TEST_F(UsageStatsTest, UnreadableRecordFailsUntilReset) {
  put(kStatsKey, "not json");
  clock.set_local(2024, 3, 5, 12, 0);
  auto reply = commands::get_usage_stats(*db, clock, kNoArgs);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "expected ident at line 1 column 2");
  // Recording has to load the old record before adding to it, so it fails as well and leaves the
  // bytes as they are.
  EXPECT_FALSE(record_expansion(*db, "sig", 1, clock.now()).has_value());
  EXPECT_EQ(raw(kStatsKey), "not json") << "an unreadable record is never replaced";

  put(kStatsKey, R"({"total_expansions":1,"total_chars_saved":0,"daily_usage":[]})");
  // Valid JSON can still be refused. Column 61 is the closing brace, where the object ends without
  // the field.
  EXPECT_EQ(load_usage_stats(*db).error(), "missing field `snippet_usage` at line 1 column 61");

  StatsWorker worker(clock);  // not started: the reset removes at once
  EXPECT_EQ(commands::reset_usage_stats(*db, worker, kNoArgs).value(), "null");
  EXPECT_FALSE(raw(kStatsKey));
  // After the reset, recording starts again from zero, so the total is 1.
  record("sig", 3);
  EXPECT_EQ(stored().total_expansions, 1u);
}

// Uses a store whose operations fail on demand through the flags in faults. A flag stays set until
// the test clears it.
class FaultyUsageStatsTest : public db::testing::FaultyDatabaseTest {
 protected:
  fakes::ZonedClock clock{"UTC"};
};

TEST_F(FaultyUsageStatsTest, StoreFailuresAreTheDbErrorText) {
  using db::testing::kInjectedText;
  faults->fail_get = true;
  EXPECT_EQ(commands::get_usage_stats(*db, clock, kNoArgs).error(), kInjectedText);
  EXPECT_EQ(record_expansion(*db, "sig", 1, clock.now()).error(), kInjectedText);
  // Reads must work again before inserts are made to fail. Both faults give the same text, so
  // otherwise the next check would pass on the failed read without reaching the write.
  faults->fail_get = false;
  faults->fail_insert = true;
  EXPECT_EQ(record_expansion(*db, "sig", 1, clock.now()).error(), kInjectedText);
  faults->fail_remove = true;
  // Not started, so the reset calls the store directly and its remove error comes back as the
  // command's error.
  StatsWorker worker(clock);
  EXPECT_EQ(commands::reset_usage_stats(*db, worker, kNoArgs).error(), kInjectedText);
}

}  // namespace
}  // namespace mq::stats
