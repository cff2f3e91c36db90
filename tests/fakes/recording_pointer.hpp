// A pointer simulator that records what it is asked: the moves, and each
// wheel turn's notches, in order; `on_wheel` runs after each turn is
// recorded (a scrolling test moves its content there).
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/pointer_simulator.hpp"
#include "platform/screen.hpp"

namespace mq::fakes {

class RecordingPointer : public platform::PointerSimulator {
 public:
  base::Result<void, std::string> move_to(std::int32_t x, std::int32_t y) override {
    std::lock_guard lock(mutex_);
    moves_.push_back({x, y});
    return {};
  }
  base::Result<void, std::string> turn_wheel(int notches) override {
    std::function<void(int)> hook;
    {
      std::lock_guard lock(mutex_);
      turns_.push_back(notches);
      hook = on_wheel_;
    }
    if (hook) hook(notches);
    return {};
  }

  void on_wheel(std::function<void(int notches)> hook) {
    std::lock_guard lock(mutex_);
    on_wheel_ = std::move(hook);
  }
  std::vector<platform::ScreenPoint> moves() const {
    std::lock_guard lock(mutex_);
    return moves_;
  }
  std::vector<int> turns() const {
    std::lock_guard lock(mutex_);
    return turns_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<platform::ScreenPoint> moves_;
  std::vector<int> turns_;
  std::function<void(int)> on_wheel_;
};

}  // namespace mq::fakes
