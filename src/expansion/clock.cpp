#include "expansion/clock.hpp"

#include <time.h>

namespace mq::expansion {
namespace {

class SystemClock final : public LocalClock {
 public:
  LocalTime now() const override {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // localtime_r need not look at TZ again; tzset makes it.
    ::tzset();
    tm local{};
    const time_t seconds = ts.tv_sec;
    std::chrono::minutes offset{0};
    if (::localtime_r(&seconds, &local) != nullptr) offset = std::chrono::minutes(local.tm_gmtoff / 60);
    return {records::UtcTime{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)}, offset};
  }
};

}  // namespace

const LocalClock& system_local_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace mq::expansion
