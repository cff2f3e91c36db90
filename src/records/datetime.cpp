/*
 * Converts between UtcTime and text. Formatting shifts the instant by an offset, then splits it
 * into a calendar date and a second of the day. Parsing runs the other way: Scanner walks the text
 * from left to right, the fields are range-checked, and the offset is subtracted to reach UTC.
 * Both rely on nanos counting forward from seconds, before 1970 too.
 */
#include "records/datetime.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace mq::records {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr std::int64_t kSecondsPerDay = 86'400;

// Seconds of 0000-01-01T00:00:00Z and of 10000-01-01T00:00:00Z.
constexpr std::int64_t kMinSeconds = -62'167'219'200;
constexpr std::int64_t kEndSeconds = 253'402'300'800;

// Rounds down, where C++ division truncates towards zero. For a = -1 and b = 86'400 the quotient
// is 0 with remainder -1, so 1 is taken off and the result is -1; an exact -86'400 needs no
// correction. `b` must not be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

void append_fraction(std::string& out, std::uint32_t nanos) {
  if (nanos == 0) return;
  // The coarsest unit is tried first so that the shortest form wins: 120'000'000 gives .120,
  // 120'000 gives .000120 and 1'500 gives .000001500.
  if (nanos % 1'000'000 == 0) {
    fmt::format_to(std::back_inserter(out), ".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    fmt::format_to(std::back_inserter(out), ".{:06}", nanos / 1'000);
  } else {
    fmt::format_to(std::back_inserter(out), ".{:09}", nanos);
  }
}

// "YYYY-MM-DDTHH:MM:SS[.fff]" of the instant as seen `offset_seconds` east.
std::string format_local(UtcTime t, std::int64_t offset_seconds) {
  const std::int64_t local = t.seconds + offset_seconds;
  const std::int64_t day = floor_div(local, kSecondsPerDay);
  // Stays within 0 to 86'399 because the day was rounded down: one second before 1970 is day -1,
  // second 86'399, or 1969-12-31T23:59:59.
  const std::int64_t second_of_day = local - day * kSecondsPerDay;
  const year_month_day date{sys_days{days{day}}};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
  append_fraction(out, t.nanos);
  return out;
}

// A cursor over the text being parsed; each step fails with the reason.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void bump() { ++pos_; }
  void skip(std::size_t n) { pos_ += n; }
  std::string_view rest() const { return text_.substr(pos_); }

  // Exactly n decimal digits.
  bool digits(int n, int& out) {
    out = 0;
    for (int i = 0; i < n; ++i) {
      if (at_end()) return fail("premature end of input");
      const char c = text_[pos_];
      if (c < '0' || c > '9') return fail("input contains invalid characters");
      out = out * 10 + (c - '0');
      ++pos_;
    }
    return true;
  }
  bool literal(char c) {
    if (at_end()) return fail("premature end of input");
    if (text_[pos_] != c) return fail("input contains invalid characters");
    ++pos_;
    return true;
  }
  bool fail(const char* why) {
    if (!error_) error_ = why;
    return false;
  }
  // Call only after a step has failed: until then error_ is null, and a std::string cannot be
  // built from that.
  std::string error() const { return error_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  const char* error_ = nullptr;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

UtcTime UtcTime::from(std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // One nanosecond before 1970 becomes seconds -1 and nanos 999'999'999; truncating division would
  // leave a negative remainder, which the unsigned nanos cannot hold.
  const std::int64_t seconds = floor_div(ns, 1'000'000'000);
  return UtcTime{seconds, static_cast<std::uint32_t>(ns - seconds * 1'000'000'000)};
}

UtcTime UtcTime::now() {
  UtcTime t = from(std::chrono::system_clock::now());
  t.nanos -= t.nanos % 100;
  return t;
}

std::string format_utc_z(UtcTime t) { return format_local(t, 0) + "Z"; }

std::string format_with_offset(UtcTime t, std::chrono::minutes offset) {
  const auto minutes = offset.count();
  // The sign is printed apart from the hours, since -30 minutes has zero hours: it gives -00:30,
  // and -90 gives -01:30.
  const auto magnitude = std::abs(minutes);
  return fmt::format("{}{}{:02}:{:02}", format_local(t, minutes * 60), minutes < 0 ? '-' : '+', magnitude / 60,
                     magnitude % 60);
}

base::Result<UtcTime, std::string> parse_utc(std::string_view text) {
  Scanner s(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The chain stops at the first failing step, whose reason s keeps. Only the shape is checked
  // here; a month of 13 passes until the whole text is read.
  const bool fields = s.digits(4, year) && s.literal('-') && s.digits(2, month) && s.literal('-') &&
                      s.digits(2, day);
  if (!fields) return base::unexpected(s.error());
  if (s.at_end()) return base::unexpected(std::string("premature end of input"));
  if (s.peek() != 'T' && s.peek() != 't' && s.peek() != ' ') {
    return base::unexpected(std::string("input contains invalid characters"));
  }
  s.bump();
  if (!(s.digits(2, hour) && s.literal(':') && s.digits(2, minute) && s.literal(':') && s.digits(2, second))) {
    return base::unexpected(s.error());
  }

  std::uint32_t nanos = 0;
  if (!s.at_end() && s.peek() == '.') {
    s.bump();
    if (s.at_end()) return base::unexpected(std::string("premature end of input"));
    if (!is_digit(s.peek())) return base::unexpected(std::string("input contains invalid characters"));
    // The place value of the first digit: ".12" adds 100'000'000 and 20'000'000. After the ninth
    // digit the integer division reaches 0, so a longer fraction cannot overflow nanos.
    std::uint32_t scale = 100'000'000;
    for (; !s.at_end() && is_digit(s.peek()); s.bump()) {
      nanos += static_cast<std::uint32_t>(s.peek() - '0') * scale;
      scale /= 10;  // digits past the ninth add nothing
    }
  }

  if (s.at_end()) return base::unexpected(std::string("premature end of input"));
  std::int64_t offset_seconds = 0;
  const char zone = s.peek();
  if (zone == 'Z' || zone == 'z') {
    s.bump();
  } else if (zone == '+' || zone == '-') {
    s.bump();
    int oh = 0, om = 0;
    if (!(s.digits(2, oh) && s.literal(':') && s.digits(2, om))) return base::unexpected(s.error());
    if (oh > 23 || om > 59) return base::unexpected(std::string("input is out of range"));
    offset_seconds = (zone == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  } else {
    // "UTC" in any case.
    const std::string_view rest = s.rest();
    for (std::size_t i = 0; i < 3; ++i) {
      if (i == rest.size()) return base::unexpected(std::string("premature end of input"));
      if ((rest[i] | 0x20) != "utc"[i]) return base::unexpected(std::string("input contains invalid characters"));
    }
    s.skip(3);
  }
  if (!s.at_end()) return base::unexpected(std::string("trailing input"));

  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  // date.ok() knows month lengths and leap years, so 2023-02-29 is refused, as is second 60. This
  // must come before the sys_days conversion, whose result is unspecified for a month such as 13.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
    return base::unexpected(std::string("input is out of range"));
  }
  const std::int64_t local = static_cast<std::int64_t>(sys_days{date}.time_since_epoch().count()) * kSecondsPerDay +
                             hour * 3600 + minute * 60 + second;
  const std::int64_t utc = local - offset_seconds;
  // Tested after the shift to UTC, because an offset can carry a valid local date out of range:
  // 0000-01-01T00:00:00+01:00 lies 3'600 seconds before kMinSeconds.
  if (utc < kMinSeconds || utc >= kEndSeconds) return base::unexpected(std::string("input is out of range"));
  return UtcTime{utc, nanos};
}

}  // namespace mq::records
