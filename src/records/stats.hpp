// Records of the usage statistics: the stored counts (one record under
// "mirabelquill_usage_stats") and the summary get_usage_stats computes from
// them.
//
// Member names are snake_case. Every absent optional member is written as
// null.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/kit.hpp"

namespace mq::records {

// The expansions of one local calendar day.
struct DailyUsage {
  std::string date;  // "%Y-%m-%d", local
  std::uint64_t count = 0;
  std::uint64_t chars_saved = 0;

  static const RecordDef& json_def();
  friend bool operator==(const DailyUsage&, const DailyUsage&) = default;
};

// The stored statistics.
struct RawStats {
  std::uint64_t total_expansions = 0;
  std::uint64_t total_chars_saved = 0;
  // The latest expansion, RFC 3339 with the local offset; kept as text.
  std::optional<std::string> last_used;
  std::vector<DailyUsage> daily_usage;  // one entry per day with expansions
  // Expansions per expansion key: the typed abbreviation (group prefix and
  // abbreviation), or "direct", "copy_only", "fillin_copy_only". Readers must
  // not rely on the order the keys are written in.
  std::map<std::string, std::uint64_t> snippet_usage;

  static const RecordDef& json_def();
  friend bool operator==(const RawStats&, const RawStats&) = default;
};

// One of the most used expansion keys.
struct TopSnippet {
  std::string abbr;  // a key of RawStats::snippet_usage
  std::uint64_t count = 0;

  static const RecordDef& json_def();
  friend bool operator==(const TopSnippet&, const TopSnippet&) = default;
};

struct Achievement {
  std::string id;
  std::string name;
  std::string description;
  bool unlocked = false;
  std::optional<std::string> unlocked_at;
  std::string icon;  // one emoji

  static const RecordDef& json_def();
  friend bool operator==(const Achievement&, const Achievement&) = default;
};

// The result of get_usage_stats.
struct UsageStats {
  std::uint64_t total_expansions = 0;
  std::uint64_t total_chars_saved = 0;
  std::uint64_t today_expansions = 0;
  std::uint64_t week_expansions = 0;
  std::uint64_t month_expansions = 0;
  std::uint32_t streak = 0;  // consecutive days with expansions
  std::optional<std::string> last_used;
  std::vector<TopSnippet> top_snippets;
  std::vector<DailyUsage> daily_trend;
  std::vector<Achievement> achievements;

  static const RecordDef& json_def();
  friend bool operator==(const UsageStats&, const UsageStats&) = default;
};

}  // namespace mq::records
