// Local calendar dates for the usage statistics: the day an instant falls on
// in the local zone, whole days before it, and the "%Y-%m-%d" text the
// record keeps.
//
// Days are counted on the calendar, never as multiples of 86,400 seconds:
// across a daylight-saving change a day lasts 23 or 25 hours, and "one day
// before" an instant in the first hour after a short day would otherwise
// land two dates back.
//
// Thread-safety: pure functions over plain values.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "expansion/clock.hpp"

namespace mq::stats {

using Date = std::chrono::year_month_day;

// The local date of `now` (its instant shifted by its own UTC offset).
Date local_date(const expansion::LocalTime& now);

// The date `days` calendar days before `date`.
Date days_before(Date date, int days);

// "2024-03-31".
std::string format_date(Date date);

// The date of a "%Y-%m-%d" text: exactly four, two and two digits forming a
// real calendar date; none otherwise.
std::optional<Date> parse_date(std::string_view text);

}  // namespace mq::stats
