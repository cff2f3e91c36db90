#include "stats/calendar.hpp"

#include <fmt/format.h>

namespace mq::stats {

using namespace std::chrono;

Date local_date(const expansion::LocalTime& now) {
  const sys_seconds local{seconds(now.instant.seconds) + now.utc_offset};
  return Date{floor<days>(local)};
}

Date days_before(Date date, int count) { return Date{sys_days(date) - days(count)}; }

std::string format_date(Date date) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

std::optional<Date> parse_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int fields[3] = {0, 0, 0};
  int field = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 4 || i == 7) {
      ++field;
      continue;
    }
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    fields[field] = fields[field] * 10 + (text[i] - '0');
  }
  const Date date{year(fields[0]), month(static_cast<unsigned>(fields[1])), day(static_cast<unsigned>(fields[2]))};
  if (!date.ok()) return std::nullopt;
  return date;
}

}  // namespace mq::stats
