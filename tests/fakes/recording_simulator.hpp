// An InputSimulator that records every event with the virtual time it was
// sent at, and can be told which events to refuse.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "fakes/virtual_clock.hpp"
#include "platform/input_simulator.hpp"

namespace mq::fakes {

class RecordingSimulator : public platform::InputSimulator {
 public:
  struct Sent {
    platform::SyntheticEvent event;
    std::chrono::milliseconds at;  // VirtualClock::elapsed() when sent
    bool accepted = true;
    friend bool operator==(const Sent&, const Sent&) = default;
  };

  explicit RecordingSimulator(const VirtualClock& clock) : clock_(clock) {}

  bool send(platform::SyntheticEvent event) override {
    std::lock_guard lock(mutex_);
    const bool accepted = !refuse_ || !refuse_(event);
    sent_.push_back({event, clock_.elapsed(), accepted});
    return accepted;
  }

  // Every later event for which `rule` answers true is refused (recorded
  // with accepted = false). The rule may keep state, to refuse the second
  // Backspace press, say.
  void refuse_if(std::function<bool(const platform::SyntheticEvent&)> rule) {
    std::lock_guard lock(mutex_);
    refuse_ = std::move(rule);
  }

  std::vector<Sent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  const VirtualClock& clock_;
  mutable std::mutex mutex_;
  std::vector<Sent> sent_;
  std::function<bool(const platform::SyntheticEvent&)> refuse_;
};

}  // namespace mq::fakes
