// An EventSink that keeps every event sent and can be told to fail.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "events/event_sink.hpp"

namespace mq::fakes {

class RecordingEvents : public events::EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload;
    friend bool operator==(const Event&, const Event&) = default;
  };

  base::Result<void, std::string> emit(std::string_view event, std::string_view payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::string(payload)});
    if (failure_) return base::unexpected(*failure_);
    return {};
  }

  // Every later emit fails with `error` (none: succeeds again); the events
  // are recorded all the same.
  void fail_with(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::optional<std::string> failure_;
};

}  // namespace mq::fakes
