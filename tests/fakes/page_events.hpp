// A shell EventSink that keeps every event sent to the pages.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "shell/bridge.hpp"

namespace mq::fakes {

class RecordingPageEvents : public shell::EventSink {
 public:
  struct Event {
    std::string target;  // "" for every window
    std::string name;
    std::string payload;
    friend bool operator==(const Event&, const Event&) = default;
  };

  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({"", std::string(event), std::move(payload_json)});
  }
  void emit_to(std::string_view label, std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(label), std::string(event), std::move(payload_json)});
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace mq::fakes
