// One timeline that several fakes write to, so that a test sees the order of
// the calls across services and the virtual time of each: "120 paste".
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "fakes/virtual_clock.hpp"

namespace mq::fakes {

class Journal {
 public:
  explicit Journal(const VirtualClock& clock) : clock_(clock) {}

  // Appends "<ms> <entry>", the time counted from the last restart.
  void add(const std::string& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::to_string((clock_.elapsed() - origin_).count()) + " " + entry);
  }

  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

  // Clears the journal and counts times from now.
  void restart() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    origin_ = clock_.elapsed();
  }

 private:
  const VirtualClock& clock_;
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
  std::chrono::milliseconds origin_{0};
};

}  // namespace mq::fakes
