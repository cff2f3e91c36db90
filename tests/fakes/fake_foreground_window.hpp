// A window-information facility whose answer the test sets: an application
// in the foreground, or a failure. Counts the lookups, so tests can show
// that nothing is cached and which paths ask at all.
#pragma once

#include <mutex>
#include <string>
#include <utility>

#include "platform/foreground_window.hpp"

namespace mq::fakes {

class FakeForegroundWindow : public platform::ForegroundWindow {
 public:
  void show(platform::ActiveWindow window) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(window);
  }
  void fail(std::string error) {
    std::lock_guard lock(mutex_);
    answer_ = base::unexpected(std::move(error));
  }

  base::Result<platform::ActiveWindow, std::string> active_window() override {
    std::lock_guard lock(mutex_);
    ++lookups_;
    return answer_;
  }

  int lookups() const {
    std::lock_guard lock(mutex_);
    return lookups_;
  }

 private:
  mutable std::mutex mutex_;
  base::Result<platform::ActiveWindow, std::string> answer_ = platform::ActiveWindow{};
  int lookups_ = 0;
};

}  // namespace mq::fakes
