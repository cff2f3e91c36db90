// A Notifications that keeps every title and body shown.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/notifications.hpp"

namespace mq::fakes {

class RecordingNotifications : public platform::Notifications {
 public:
  base::Result<void, std::string> show(std::string_view title, std::string_view body) override {
    std::lock_guard lock(mutex_);
    shown_.emplace_back(title, body);
    return {};
  }
  std::vector<std::pair<std::string, std::string>> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> shown_;
};

}  // namespace mq::fakes
