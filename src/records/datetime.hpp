// Points in time as records carry them.
//
// UtcTime is a UTC instant with nanosecond precision over the years that
// RFC 3339 can write (0000-9999). Written forms:
// - Z form: 2024-05-01T08:00:00.120Z
// - offset form: 2024-05-01T08:00:00.120+00:00 (or a local offset)
// with a fraction of 0, 3, 6 or 9 digits, the fewest that hold the value
// exactly, and no point when it is zero.
//
// The reader is lenient: the date, then 'T', 't' or a blank, then the time
// with an optional fraction (digits past the ninth are dropped), then 'Z',
// 'z', "UTC" in any case or a numeric offset +hh:mm / -hh:mm; the instant is
// converted to UTC and nothing may follow.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mq::records {

struct UtcTime {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  std::uint32_t nanos = 0;   // 0 to 999'999'999

  // The system clock, at the 100 ns resolution of the program's time stamps.
  static UtcTime now();
  static UtcTime from(std::chrono::system_clock::time_point t);

  friend auto operator<=>(const UtcTime&, const UtcTime&) = default;
};

std::string format_utc_z(UtcTime t);
// The same instant shown at `offset` east of UTC, e.g. "+02:00" or "+00:00".
std::string format_with_offset(UtcTime t, std::chrono::minutes offset);

// The instant, or why the text is not one: "premature end of input",
// "input contains invalid characters", "input is out of range" or
// "trailing input".
base::Result<UtcTime, std::string> parse_utc(std::string_view text);

}  // namespace mq::records
