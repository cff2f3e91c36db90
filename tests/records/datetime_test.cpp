/*
 * Checks reading date-time text into a UTC time and writing it back. Most cases run text through
 * the parser and the formatter together, so one expected string covers the offset shift and the
 * number of fraction digits. The other tests format hand-built times, or take the current time and
 * send it through the same round trip.
 */
#include "records/datetime.hpp"

#include <gtest/gtest.h>

namespace mq::records {
namespace {

// Gives the error text in place of the time when parsing fails, so one string column can hold the
// expected outcome of good and bad input alike.
std::string reread(std::string_view text) {
  auto t = parse_utc(text);
  return t ? format_utc_z(*t) : t.error();
}

TEST(DateTimeTest, LenientReaderConvertsToUtc) {
  // An offset is subtracted to reach UTC: 10:00 at +02:00 becomes 08:00, and 08:00:00.5 at -01:30
  // becomes 09:30:00.500. Seven fraction digits come back as nine, since output uses groups of
  // three.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"2024-05-01T10:00:00+02:00", "2024-05-01T08:00:00Z"},
      {"2024-05-01 08:00:00.120Z", "2024-05-01T08:00:00.120Z"},
      {"2024-05-01t08:00:00.1234567z", "2024-05-01T08:00:00.123456700Z"},
      {"2024-05-01T08:00:00.1234567891234UTC", "2024-05-01T08:00:00.123456789Z"},  // past 9 digits: dropped
      {"2024-05-01T08:00:00.000001utc", "2024-05-01T08:00:00.000001Z"},
      {"2024-05-01T08:00:00.5-01:30", "2024-05-01T09:30:00.500Z"},
      {"2024-12-31T23:30:00-01:00", "2025-01-01T00:30:00Z"},
      {"2024-02-29T00:00:00+00:00", "2024-02-29T00:00:00Z"},
      {"1969-12-31T23:59:59.999999999Z", "1969-12-31T23:59:59.999999999Z"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
      // not a date-time
      {"2024-05-01T08:00:00", "premature end of input"},
      {"2024-05-01T08:00", "premature end of input"},
      {"2024-05-01", "premature end of input"},
      {"2024-05-01T08:00:00.Z", "input contains invalid characters"},
      {"2024-05-01T08:00:00U", "premature end of input"},
      {"2024-05-01T08:00:00UTX", "input contains invalid characters"},
      {"2024-05-01T08:00:00 Z", "input contains invalid characters"},
      {"2024-05-01X08:00:00Z", "input contains invalid characters"},
      {"2024-5-01T08:00:00Z", "input contains invalid characters"},
      {"2024-05-01T08:00:00+0200", "input contains invalid characters"},
      {"2024-05-01T08:00:00Zx", "trailing input"},
      {"2023-02-29T00:00:00Z", "input is out of range"},
      {"2024-13-01T00:00:00Z", "input is out of range"},
      {"2024-05-01T24:00:00Z", "input is out of range"},
      {"2024-05-01T08:60:00Z", "input is out of range"},
      {"2024-05-01T08:00:00+24:00", "input is out of range"},
      {"0000-01-01T00:00:00+00:01", "input is out of range"},  // before year 0 in UTC
      {"", "premature end of input"},
  };
  for (const auto& c : cases) EXPECT_EQ(reread(c.in), c.out) << c.in;
}

TEST(DateTimeTest, FractionHasTheFewestOf0369Digits) {
  // Whole seconds since 1970; the second field of UtcTime counts nanoseconds within that second.
  const std::int64_t t = 1'714'550'400;  // 2024-05-01T08:00:00Z
  EXPECT_EQ(format_utc_z(UtcTime{t, 0}), "2024-05-01T08:00:00Z");
  EXPECT_EQ(format_utc_z(UtcTime{t, 120'000'000}), "2024-05-01T08:00:00.120Z");
  EXPECT_EQ(format_utc_z(UtcTime{t, 120'001'000}), "2024-05-01T08:00:00.120001Z");
  // 1'200 ns is 0.0000012 s, which six digits cannot hold, so nine are written.
  EXPECT_EQ(format_utc_z(UtcTime{t, 1'200}), "2024-05-01T08:00:00.000001200Z");
  EXPECT_EQ(format_with_offset(UtcTime{t, 0}, std::chrono::minutes{0}), "2024-05-01T08:00:00+00:00");
  // The offset is added for display: 330 minutes are 5:30, and 08:00 less 5:30 is 02:30.
  EXPECT_EQ(format_with_offset(UtcTime{t, 5'000'000}, std::chrono::minutes{-330}), "2024-05-01T02:30:00.005-05:30");
  EXPECT_EQ(format_with_offset(UtcTime{t, 0}, std::chrono::minutes{120}), "2024-05-01T10:00:00+02:00");
  // Negative seconds count back from 1970, so -1 is the last second of 1969.
  EXPECT_EQ(format_utc_z(UtcTime{-1, 0}), "1969-12-31T23:59:59Z");
}

TEST(DateTimeTest, NowHas100NanosecondResolution) {
  const UtcTime a = UtcTime::now();
  EXPECT_EQ(a.nanos % 100, 0u);
  EXPECT_LE(a, UtcTime::now());
  // Equality holds only if the text keeps all the digits of nanos.
  EXPECT_EQ(*parse_utc(format_utc_z(a)), a);
}

}  // namespace
}  // namespace mq::records
