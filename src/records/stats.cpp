/*
 * Maps the stored usage counts and the summary made from them to JSON. RawStats is the stored side
 * and UsageStats the reported one; both hold lists of DailyUsage, so renaming one of its members
 * changes the stored form and the command's result alike. Nothing is computed here.
 */
#include "records/stats.hpp"

namespace mq::records {

const RecordDef& DailyUsage::json_def() {
  static const RecordDef def = RecordDef::of<DailyUsage>("DailyUsage", {
      required<&DailyUsage::date>("date"),
      required<&DailyUsage::count>("count"),
      required<&DailyUsage::chars_saved>("chars_saved"),
  });
  return def;
}

const RecordDef& RawStats::json_def() {
  // A stored text must carry every member but last_used, which is absent until something was
  // expanded. Renaming a required member would leave earlier statistics unreadable.
  static const RecordDef def = RecordDef::of<RawStats>("RawStats", {
      required<&RawStats::total_expansions>("total_expansions"),
      required<&RawStats::total_chars_saved>("total_chars_saved"),
      optional<&RawStats::last_used>("last_used"),
      required<&RawStats::daily_usage>("daily_usage"),
      required<&RawStats::snippet_usage>("snippet_usage"),
  });
  return def;
}

const RecordDef& TopSnippet::json_def() {
  // Pairs a key with its count so that a list can rank them; the map in RawStats is sorted by key
  // and cannot.
  static const RecordDef def = RecordDef::of<TopSnippet>("TopSnippet", {
      required<&TopSnippet::abbr>("abbr"),
      required<&TopSnippet::count>("count"),
  });
  return def;
}

const RecordDef& Achievement::json_def() {
  static const RecordDef def = RecordDef::of<Achievement>("Achievement", {
      required<&Achievement::id>("id"),
      required<&Achievement::name>("name"),
      required<&Achievement::description>("description"),
      required<&Achievement::unlocked>("unlocked"),
      optional<&Achievement::unlocked_at>("unlocked_at"),
      required<&Achievement::icon>("icon"),
  });
  return def;
}

const RecordDef& UsageStats::json_def() {
  // The totals and last_used bear the same names as in RawStats, but the two records are not
  // interchangeable: this one lacks snippet_usage.
  static const RecordDef def = RecordDef::of<UsageStats>("UsageStats", {
      required<&UsageStats::total_expansions>("total_expansions"),
      required<&UsageStats::total_chars_saved>("total_chars_saved"),
      required<&UsageStats::today_expansions>("today_expansions"),
      required<&UsageStats::week_expansions>("week_expansions"),
      required<&UsageStats::month_expansions>("month_expansions"),
      required<&UsageStats::streak>("streak"),
      optional<&UsageStats::last_used>("last_used"),
      required<&UsageStats::top_snippets>("top_snippets"),
      required<&UsageStats::daily_trend>("daily_trend"),
      required<&UsageStats::achievements>("achievements"),
  });
  return def;
}

}  // namespace mq::records
