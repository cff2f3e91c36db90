// A local clock in a named time zone ("Europe/Berlin") at an instant the
// test sets, with the zone's offset at that instant from ICU's zone data.
// The process's TZ is left alone.
#pragma once

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "expansion/clock.hpp"

namespace mq::fakes {

class ZonedClock : public expansion::LocalClock {
 public:
  explicit ZonedClock(const std::string& zone_id)
      : zone_(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone_id))) {
    icu::UnicodeString id;
    if (zone_->getID(id) == icu::UnicodeString("Etc/Unknown")) throw std::invalid_argument("unknown zone " + zone_id);
  }

  // The instant at which the zone's wall clock reads this local time (the
  // earlier one when it reads it twice).
  void set_local(int year, int month, int day, int hour, int minute, int second = 0, int millis = 0) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(*zone_, status);
    calendar.clear();
    calendar.set(year, month - 1, day, hour, minute, second);
    calendar.set(UCAL_MILLISECOND, millis);
    const UDate at = calendar.getTime(status);
    if (U_FAILURE(status)) throw std::runtime_error("no such local time");
    std::lock_guard lock(mutex_);
    millis_ = static_cast<std::int64_t>(at);
  }

  expansion::LocalTime now() const override {
    std::lock_guard lock(mutex_);
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    zone_->getOffset(static_cast<UDate>(millis_), false, raw, dst, status);
    const auto seconds = millis_ >= 0 ? millis_ / 1000 : (millis_ - 999) / 1000;
    return {records::UtcTime{seconds, static_cast<std::uint32_t>(millis_ - seconds * 1000) * 1'000'000},
            std::chrono::minutes((raw + dst) / 60'000)};
  }

 private:
  std::unique_ptr<icu::TimeZone> zone_;
  mutable std::mutex mutex_;
  std::int64_t millis_ = 0;
};

}  // namespace mq::fakes
