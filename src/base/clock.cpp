#include "base/clock.hpp"

#include <thread>

namespace base {
namespace {

class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }

  void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    std::thread([delay, task = std::move(task)] {
      std::this_thread::sleep_for(delay);
      task();
    }).detach();
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace base
