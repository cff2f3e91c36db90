// A TrayMenu that counts its rebuilds and can be told to fail.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "tray/tray_menu.hpp"

namespace mq::fakes {

class RecordingTray : public tray::TrayMenu {
 public:
  base::Result<void, std::string> rebuild_tray_menu() override {
    std::lock_guard lock(mutex_);
    ++rebuilds_;
    if (failure_) return base::unexpected(*failure_);
    return {};
  }

  // Every later rebuild fails with `error` (none: succeeds again).
  void fail_with(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
  }

  int rebuilds() const {
    std::lock_guard lock(mutex_);
    return rebuilds_;
  }

 private:
  mutable std::mutex mutex_;
  int rebuilds_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace mq::fakes
