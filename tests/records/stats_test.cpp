// The stored usage statistics and the summary of get_usage_stats.
#include "records/stats.hpp"

#include <gtest/gtest.h>

#include "reading.hpp"

namespace mq::records {
namespace {

using reading::Case;
using reading::text_read;

// Each case parses a stored document as RawStats and expects either `ok: ` with the document
// written back or the exact error text. Columns count from 1. A value that does not fit is
// reported at its first character, so `-1` after the 20 characters of `{"total_expansions":` gives
// column 21, while a missing field is reported at the closing brace of the object that lacks it.
TEST(StatsRecordsTest, StoredStatistics) {
  const std::string days = R"([{"date":"2024-05-01","count":3,"chars_saved":120}])";
  // The count 18446744073709551615 is the largest u64 and has to come back digit for digit, which
  // a detour through double would not manage. For `chars_saved` the column is 90, the end of the
  // inner day object, because that object is checked as soon as it closes.
  const std::vector<Case> cases = {
      {R"({"total_expansions":3,"total_chars_saved":120,"last_used":"2024-05-01T10:00:00.5+02:00",)"
       R"("daily_usage":)" + days + R"(,"snippet_usage":{";sig":2,"direct":1}})",
       R"(ok: {"total_expansions":3,"total_chars_saved":120,"last_used":"2024-05-01T10:00:00.5+02:00",)"
       R"("daily_usage":)" + days + R"(,"snippet_usage":{";sig":2,"direct":1}})"},
      // last_used is optional; a key given twice in the map keeps the later count
      {R"({"total_expansions":0,"total_chars_saved":0,"daily_usage":[],)"
       R"("snippet_usage":{"a":1,"a":18446744073709551615}})",
       R"(ok: {"total_expansions":0,"total_chars_saved":0,"last_used":null,"daily_usage":[],)"
       R"("snippet_usage":{"a":18446744073709551615}})"},
      {R"({"total_expansions":0,"total_chars_saved":0,"daily_usage":[]})",
       "missing field `snippet_usage` at line 1 column 61"},
      {R"({"total_expansions":0,"total_chars_saved":0,"daily_usage":[{"date":"2024-05-01","count":1}],)"
       R"("snippet_usage":{}})",
       "missing field `chars_saved` at line 1 column 90"},
      {R"({"total_expansions":-1,"total_chars_saved":0,"daily_usage":[],"snippet_usage":{}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 21"},
      {R"({"total_expansions":0,"total_chars_saved":0,"daily_usage":[],"snippet_usage":{"a":"1"}})",
       "invalid type: string \"1\", expected u64 at line 1 column 83"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_read<RawStats>(c.in), c.out) << c.in;
}

TEST(StatsRecordsTest, SummaryText) {
  // The members are filled by position, so reordering UsageStats would silently move these
  // numbers; the six leading ones differ so that a swap shows in the text.
  UsageStats s{10, 400, 1, 5, 9, 2, std::nullopt, {{";sig", 7}}, {{"2024-05-01", 1, 40}}, {}};
  s.achievements = {{"first", "First", "First expansion", true, "2024-05-01T10:00:00+02:00", "\xf0\x9f\x8e\x89"},
                    {"hundred", "Hundred", "100 expansions", false, std::nullopt, "\xf0\x9f\x92\xaf"}};
  EXPECT_EQ(write_json(s),
            R"({"total_expansions":10,"total_chars_saved":400,"today_expansions":1,"week_expansions":5,)"
            R"("month_expansions":9,"streak":2,"last_used":null,"top_snippets":[{"abbr":";sig","count":7}],)"
            R"("daily_trend":[{"date":"2024-05-01","count":1,"chars_saved":40}],"achievements":[)"
            R"({"id":"first","name":"First","description":"First expansion","unlocked":true,)"
            R"("unlocked_at":"2024-05-01T10:00:00+02:00","icon":"🎉"},)"
            R"({"id":"hundred","name":"Hundred","description":"100 expansions","unlocked":false,)"
            R"("unlocked_at":null,"icon":"💯"}]})");
}

}  // namespace
}  // namespace mq::records
