// A local clock that always reads the same instant and offset, and counts
// how often it was read.
#pragma once

#include <atomic>
#include <chrono>

#include "expansion/clock.hpp"

namespace mq::fakes {

class FixedClock : public expansion::LocalClock {
 public:
  FixedClock(records::UtcTime instant, std::chrono::minutes utc_offset) : time_{instant, utc_offset} {}

  expansion::LocalTime now() const override {
    ++reads_;
    return time_;
  }
  int reads() const { return reads_; }

 private:
  expansion::LocalTime time_;
  mutable std::atomic<int> reads_{0};
};

}  // namespace mq::fakes
