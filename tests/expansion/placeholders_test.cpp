#include "expansion/placeholders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "fakes/fixed_clock.hpp"

namespace mq::expansion {
namespace {

using fakes::FixedClock;
using records::UtcTime;
using std::chrono::minutes;

// Friday 7 March 2025, 09:05:02.25 at UTC+08:00.
const FixedClock kShanghai(UtcTime{1741309502, 250'000'000}, minutes(8 * 60));

std::string expand(std::string_view text, PlaceholderContext context = {}, const LocalClock& clock = kShanghai) {
  return expand_placeholders(text, context, clock);
}

TEST(PlaceholdersTest, DateAndTimeFormsInSeveralZones) {
  const std::string every_form =
      "{{datetime}}|{{date}}|{{time}}|{{timestamp}}|{{year}}|{{month}}|{{day}}|{{hour}}|{{minute}}|{{second}}|"
      "{{weekday}}|{{weekday_short}}|{{iso_date}}|{{iso_datetime}}";
  const struct {
    UtcTime instant;
    int offset_minutes;
    std::string want;
  } cases[] = {
      {{1741309502, 250'000'000}, 8 * 60,
       "2025-03-07 09:05:02|2025-03-07|09:05:02|1741309502|2025|03|07|09|05|02|Friday|Fri|2025-03-07|"
       "2025-03-07T09:05:02.250+08:00"},
      // Half-hour zones on both sides of UTC, on both sides of midnight.
      {{1741292109, 0}, 5 * 60 + 30,
       "2025-03-07 01:45:09|2025-03-07|01:45:09|1741292109|2025|03|07|01|45|09|Friday|Fri|2025-03-07|"
       "2025-03-07T01:45:09+05:30"},
      {{1741292109, 0}, -(3 * 60 + 30),
       "2025-03-06 16:45:09|2025-03-06|16:45:09|1741292109|2025|03|06|16|45|09|Thursday|Thu|2025-03-06|"
       "2025-03-06T16:45:09-03:30"},
      {{1735689599, 123'456'000}, 0,
       "2024-12-31 23:59:59|2024-12-31|23:59:59|1735689599|2024|12|31|23|59|59|Tuesday|Tue|2024-12-31|"
       "2024-12-31T23:59:59.123456+00:00"},
      // Before 1970 the timestamp is floored.
      {{-2, 500'000'000}, 0,
       "1969-12-31 23:59:58|1969-12-31|23:59:58|-2|1969|12|31|23|59|58|Wednesday|Wed|1969-12-31|"
       "1969-12-31T23:59:58.500+00:00"},
      {{0, 1}, 60, "1970-01-01 01:00:00|1970-01-01|01:00:00|0|1970|01|01|01|00|00|Thursday|Thu|1970-01-01|"
                   "1970-01-01T01:00:00.000000001+01:00"},
  };
  for (const auto& c : cases) {
    const FixedClock clock(c.instant, minutes(c.offset_minutes));
    EXPECT_EQ(expand(every_form, {}, clock), c.want);
    EXPECT_EQ(clock.reads(), 1) << "one reading for every placeholder of a call";
  }
}

TEST(PlaceholdersTest, ClipboardSelectionAndBase64) {
  const struct {
    std::string text;
    PlaceholderContext context;
    std::string want;
  } cases[] = {
      {"[{{clipboard}}][{{selection}}][{{.MIRABELQUILL_CLIPBOARD}}]", {}, "[][][]"},
      {"{{.MIRABELQUILL_CLIPBOARD}}", {"abc", {}}, "YWJj"},
      {"{{.MIRABELQUILL_CLIPBOARD}}", {"ab", {}}, "YWI="},
      {"{{.MIRABELQUILL_CLIPBOARD}}", {"a", {}}, "YQ=="},
      {"{{.MIRABELQUILL_CLIPBOARD}}", {"\xC3\xA9\xF0\x9F\x98\x80", {}}, "w6nwn5iA"},
      {"{{clipboard}}+{{selection}}", {"a \"b\"\n", "c\r\nd"}, "a \"b\"\n+c\r\nd"},
      {"{{date}}{{date}}", {}, "2025-03-072025-03-07"},
      {"{{weekday_short}} {{weekday}}", {}, "Fri Friday"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.text, c.context), c.want) << c.text;
}

TEST(PlaceholdersTest, OtherDoubleBraceTextStaysAsWritten) {
  for (std::string_view text : {"{{ date }}", "{{Date}}", "{{DATE}}", "{{dates}}", "{{date}", "{date}}",
                                "{{unknown}}", "{{}}", "{{{{}}}}", "{{clipboard }}", "{{.mirabelquill_clipboard}}"}) {
    EXPECT_EQ(expand(text, {"x", "y"}), text);
  }
  EXPECT_EQ(expand("{{{date}}}"), "{2025-03-07}");
}

TEST(PlaceholdersTest, TextWithoutOpeningBracesIsNotTouchedAndTheClockIsNotRead) {
  const FixedClock clock(UtcTime{0, 0}, minutes(0));
  for (std::string_view text : {"", "plain", "a }} b", "{ single {", "{date}", "%c% and } {"}) {
    EXPECT_EQ(expand(text, {"clip", "sel"}, clock), text);
  }
  EXPECT_EQ(clock.reads(), 0);
}

TEST(PlaceholdersTest, LaterStepsExpandWhatEarlierStepsBroughtIn) {
  const struct {
    std::string text;
    PlaceholderContext context;
    std::string want;
  } cases[] = {
      // the clipboard step comes before the time step
      {"{{clipboard}}", {"{{time}}", {}}, "09:05:02"},
      // ... and before the selection step
      {"{{clipboard}}", {"<{{selection}}>", "sel"}, "<sel>"},
      // the clipboard step has passed when the selection brings its name in
      {"{{selection}}", {"clip", "{{clipboard}}"}, "{{clipboard}}"},
      // Base64 comes first of all, so clipboard text never re-enters it
      {"{{clipboard}}", {"{{.MIRABELQUILL_CLIPBOARD}}", {}}, "{{.MIRABELQUILL_CLIPBOARD}}"},
      // a name split across an inserted text and the content around it joins
      {"{{clipboard}}date}}", {"{{", {}}, "2025-03-07"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.text, c.context), c.want) << c.text;
}

TEST(PlaceholdersTest, SystemClockFollowsTheTimeZone) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  const struct {
    const char* tz;
    int offset_minutes;
    std::string_view suffix;
  } zones[] = {{"IST-5:30", 330, "+05:30"}, {"UTC0", 0, "+00:00"}, {"NST+3:30", -210, "-03:30"}};
  for (const auto& z : zones) {
    ::setenv("TZ", z.tz, 1);
    const LocalTime now = system_local_clock().now();
    EXPECT_EQ(now.utc_offset.count(), z.offset_minutes) << z.tz;
    EXPECT_TRUE(expand("{{iso_datetime}}", {}, system_local_clock()).ends_with(z.suffix)) << z.tz;
  }
  if (saved) {
    ::setenv("TZ", previous.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(ReplaceAllTest, LeftToRightWithoutOverlap) {
  EXPECT_EQ(replace_all("aaaa", "aa", "b"), "bb");
  EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replace_all("xax", "a", "aa"), "xaax");
  EXPECT_EQ(replace_all("", "a", "b"), "");
}

}  // namespace
}  // namespace mq::expansion
