// A Hotkeys that records every registration and can be told to refuse.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hotkey/hotkeys.hpp"

namespace mq::fakes {

class RecordingHotkeys : public hotkey::Hotkeys {
 public:
  struct Call {
    hotkey::HotkeyId id;
    std::string text;
    friend bool operator==(const Call&, const Call&) = default;
  };

  base::Result<void, std::string> register_hotkey(hotkey::HotkeyId id, std::string_view text) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({id, std::string(text)});
    if (refusal_) return base::unexpected(*refusal_);
    return {};
  }

  // Every later registration fails with `error` (none: succeeds again).
  void refuse_with(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(error);
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::optional<std::string> refusal_;
};

}  // namespace mq::fakes
