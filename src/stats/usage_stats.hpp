// The usage statistics record: loading it, folding one expansion into it,
// removing it, and the figures get_usage_stats derives from it.
//
// The record (records::RawStats) is compact JSON under
// "mirabelquill_usage_stats". Recording, per expansion: the totals grow,
// last_used becomes the local time with its offset (never "Z"), today's
// daily entry grows or a new one is appended, entries dated before the
// retention cut-off (90 calendar days before today; the entry on the cut-off
// stays) go, the key's count grows, and when the key count passes 50 only
// the 50 highest counts stay (stable sort, highest first: among equal counts
// the earliest keys by byte order survive). Every expansion costs one read
// and one write of the record.
//
// Deriving: today's count; the week (from Monday) and month sums, which
// count entries dated after today too; the streak of consecutive days of
// use, which holds while its latest day is today or yesterday; the 20 most
// used keys; the daily entries of the last 30 days, oldest first; and
// thirteen achievements, never with an unlocking time. The streak walks the
// whole daily history, so it is bounded only by the retention: at 90 days a
// streak reaches at most 91 and "streak_100" cannot unlock until
// kRetentionDays grows.
//
// "Today" is the local date of the clock's reading; "N days ago" is N
// calendar days before it (calendar.hpp).
//
// Failures: a store failure is the DbError's display text ("Database error:
// ..."); an unreadable record is the JSON reader's message without prefix,
// and stays as it is until it is removed.
//
// Thread-safety: the functions keep no state, but read-change-write on one
// record is only safe from one thread at a time: the statistics worker
// (worker.hpp) is the only writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "db/database.hpp"
#include "expansion/clock.hpp"
#include "records/stats.hpp"

namespace mq::stats {

inline constexpr std::string_view kStatsKey = "mirabelquill_usage_stats";
// Daily entries older than this many days before today go at each recording.
inline constexpr int kRetentionDays = 90;
inline constexpr std::size_t kMaxKeys = 50;
inline constexpr std::size_t kTopSnippets = 20;
inline constexpr int kTrendDays = 30;

using StatsResult = base::Result<records::RawStats, std::string>;
using Outcome = base::Result<void, std::string>;

// The stored record; an empty one when none is stored.
StatsResult load_usage_stats(const db::Database& db);

// Folds one expansion of `key` with `chars_saved` into the record, at `now`.
Outcome record_expansion(db::Database& db, std::string_view key, std::uint64_t chars_saved,
                         const expansion::LocalTime& now);

// Removes the record; no record is no error.
Outcome remove_usage_stats(db::Database& db);

// The figures of `raw` at `now`.
records::UsageStats derive_usage_stats(const records::RawStats& raw, const expansion::LocalTime& now);

}  // namespace mq::stats
