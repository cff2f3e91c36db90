#include "stats/usage_stats.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "records/datetime.hpp"
#include "records/kit.hpp"
#include "stats/calendar.hpp"

namespace mq::stats {
namespace {

using records::Achievement;
using records::DailyUsage;
using records::RawStats;
using records::UsageStats;

using KeyCount = std::pair<std::string, std::uint64_t>;

// The keys by count, highest first; equal counts keep the map's byte order.
std::vector<KeyCount> by_count(const std::map<std::string, std::uint64_t>& usage) {
  std::vector<KeyCount> pairs(usage.begin(), usage.end());
  std::stable_sort(pairs.begin(), pairs.end(), [](const KeyCount& a, const KeyCount& b) { return a.second > b.second; });
  return pairs;
}

std::uint32_t streak_at(const std::vector<DailyUsage>& daily, Date today) {
  if (daily.empty()) return 0;
  std::vector<const DailyUsage*> latest_first;
  latest_first.reserve(daily.size());
  for (const auto& entry : daily) latest_first.push_back(&entry);
  std::stable_sort(latest_first.begin(), latest_first.end(),
                   [](const DailyUsage* a, const DailyUsage* b) { return a->date > b->date; });

  const Date yesterday = days_before(today, 1);
  Date expected;
  if (latest_first.front()->date == format_date(today)) {
    expected = today;
  } else if (latest_first.front()->date == format_date(yesterday)) {
    expected = yesterday;
  } else {
    return 0;
  }
  std::uint32_t streak = 0;
  for (const DailyUsage* entry : latest_first) {
    const auto date = parse_date(entry->date);
    if (!date || *date > expected) continue;
    if (*date < expected) break;
    ++streak;
    expected = days_before(expected, 1);
  }
  return streak;
}

struct AchievementSpec {
  enum Figure { Expansions, Streak, Chars };
  std::string_view id, name, description;
  Figure figure;
  std::uint64_t threshold;
  std::string_view icon;
};

constexpr std::array<AchievementSpec, 13> kAchievements = {{
    {"first_steps", "First Steps", "Complete 10 expansions", AchievementSpec::Expansions, 10, "\U0001F331"},
    {"century", "Century", "Complete 100 expansions", AchievementSpec::Expansions, 100, "\U0001F4AF"},
    {"expert", "Expert", "Complete 500 expansions", AchievementSpec::Expansions, 500, "\u2B50"},
    {"master", "Master", "Complete 1,000 expansions", AchievementSpec::Expansions, 1000, "\U0001F3C6"},
    {"legend", "Legend", "Complete 5,000 expansions", AchievementSpec::Expansions, 5000, "\U0001F451"},
    {"godlike", "Godlike", "Complete 10,000 expansions", AchievementSpec::Expansions, 10000, "\U0001F31F"},
    {"streak_3", "3-Day Streak", "Use for 3 consecutive days", AchievementSpec::Streak, 3, "\U0001F525"},
    {"streak_7", "Weekly Pro", "Use for 7 consecutive days", AchievementSpec::Streak, 7, "\U0001F4C5"},
    {"streak_30", "Monthly Champion", "Use for 30 consecutive days", AchievementSpec::Streak, 30,
     "\U0001F5D3\uFE0F"},
    {"streak_100", "100-Day Warrior", "Use for 100 consecutive days", AchievementSpec::Streak, 100, "\U0001F4AA"},
    {"chars_1k", "1K Saver", "Save 1,000 characters", AchievementSpec::Chars, 1000, "\U0001F4DD"},
    {"chars_10k", "10K Efficiency", "Save 10,000 characters", AchievementSpec::Chars, 10000, "\U0001F4D6"},
    {"chars_100k", "Efficiency Master", "Save 100,000 characters", AchievementSpec::Chars, 100000, "\U0001F4DA"},
}};

std::uint64_t sum_since(const std::vector<DailyUsage>& daily, const std::string& start) {
  std::uint64_t sum = 0;
  for (const auto& entry : daily) {
    if (entry.date >= start) sum += entry.count;
  }
  return sum;
}

}  // namespace

StatsResult load_usage_stats(const db::Database& db) {
  auto text = db.get_raw(kStatsKey);
  if (!text) return base::unexpected(text.error().to_string());
  if (!*text) return RawStats{};
  auto raw = records::read_json<RawStats>(**text);
  if (!raw) return base::unexpected(raw.error().to_string());
  return std::move(*raw);
}

Outcome record_expansion(db::Database& db, std::string_view key, std::uint64_t chars_saved,
                         const expansion::LocalTime& now) {
  MQ_TRY(RawStats stats, load_usage_stats(db));
  const Date today = local_date(now);
  const std::string today_text = format_date(today);

  stats.total_expansions += 1;
  stats.total_chars_saved += chars_saved;
  stats.last_used = records::format_with_offset(now.instant, now.utc_offset);

  auto entry = std::find_if(stats.daily_usage.begin(), stats.daily_usage.end(),
                            [&](const DailyUsage& d) { return d.date == today_text; });
  if (entry != stats.daily_usage.end()) {
    entry->count += 1;
    entry->chars_saved += chars_saved;
  } else {
    stats.daily_usage.push_back({today_text, 1, chars_saved});
  }
  const std::string cutoff = format_date(days_before(today, kRetentionDays));
  std::erase_if(stats.daily_usage, [&](const DailyUsage& d) { return d.date < cutoff; });

  stats.snippet_usage[std::string(key)] += 1;
  if (stats.snippet_usage.size() > kMaxKeys) {
    auto ranked = by_count(stats.snippet_usage);
    ranked.resize(kMaxKeys);
    stats.snippet_usage = {ranked.begin(), ranked.end()};
  }

  auto written = db.store().insert(kStatsKey, records::write_json(stats));
  if (!written) return base::unexpected(db::DbError(written.error()).to_string());
  return {};
}

Outcome remove_usage_stats(db::Database& db) {
  auto removed = db.store().remove(kStatsKey);
  if (!removed) return base::unexpected(db::DbError(removed.error()).to_string());
  return {};
}

UsageStats derive_usage_stats(const RawStats& raw, const expansion::LocalTime& now) {
  const Date today = local_date(now);
  const std::string today_text = format_date(today);
  // Monday is weekday 1; Sunday (0) is six days after it.
  const unsigned since_monday = (std::chrono::weekday(std::chrono::sys_days(today)).c_encoding() + 6) % 7;
  const std::string week_start = format_date(days_before(today, static_cast<int>(since_monday)));
  const std::string month_start = format_date(Date{today.year(), today.month(), std::chrono::day(1)});

  UsageStats out;
  out.total_expansions = raw.total_expansions;
  out.total_chars_saved = raw.total_chars_saved;
  auto today_entry = std::find_if(raw.daily_usage.begin(), raw.daily_usage.end(),
                                  [&](const DailyUsage& d) { return d.date == today_text; });
  out.today_expansions = today_entry != raw.daily_usage.end() ? today_entry->count : 0;
  out.week_expansions = sum_since(raw.daily_usage, week_start);
  out.month_expansions = sum_since(raw.daily_usage, month_start);
  out.streak = streak_at(raw.daily_usage, today);
  out.last_used = raw.last_used;

  for (auto& [abbr, count] : by_count(raw.snippet_usage)) {
    if (out.top_snippets.size() == kTopSnippets) break;
    out.top_snippets.push_back({std::move(abbr), count});
  }

  const std::string trend_start = format_date(days_before(today, kTrendDays));
  for (const auto& entry : raw.daily_usage) {
    if (entry.date >= trend_start) out.daily_trend.push_back(entry);
  }
  std::stable_sort(out.daily_trend.begin(), out.daily_trend.end(),
                   [](const DailyUsage& a, const DailyUsage& b) { return a.date < b.date; });

  for (const auto& spec : kAchievements) {
    const std::uint64_t figure = spec.figure == AchievementSpec::Expansions ? raw.total_expansions
                                 : spec.figure == AchievementSpec::Streak   ? out.streak
                                                                            : raw.total_chars_saved;
    out.achievements.push_back(Achievement{std::string(spec.id), std::string(spec.name), std::string(spec.description),
                                           figure >= spec.threshold, std::nullopt, std::string(spec.icon)});
  }
  return out;
}

}  // namespace mq::stats
