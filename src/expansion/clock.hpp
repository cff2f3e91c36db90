// The local clock: the current instant together with the local time zone's
// offset from UTC at that instant, read in one step so the two always agree.
// Placeholder expansion reads it; tests put a fixed clock in its place
// (tests/fakes/fixed_clock.hpp).
//
// Thread-safety: `now` may be called from any thread.
#pragma once

#include <chrono>

#include "records/datetime.hpp"

namespace mq::expansion {

struct LocalTime {
  records::UtcTime instant;
  // East of UTC, in whole minutes (the zones of the last century all are).
  std::chrono::minutes utc_offset{0};
};

class LocalClock {
 public:
  virtual ~LocalClock() = default;
  virtual LocalTime now() const = 0;
};

// The system clock in the zone the process runs in: the TZ variable, else
// the system's zone. A change of TZ is seen by the next reading.
const LocalClock& system_local_clock();

}  // namespace mq::expansion
