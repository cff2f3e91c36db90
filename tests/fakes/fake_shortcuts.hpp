// A GlobalShortcuts that keeps its registrations in memory, refuses a
// combination held twice or held by "another program", and lets a test
// press and release what it holds.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/global_shortcuts.hpp"

namespace mq::fakes {

class FakeShortcuts : public platform::GlobalShortcuts {
 public:
  struct Call {
    std::string what;  // "register" or "unregister"
    platform::Shortcut shortcut;
    friend bool operator==(const Call&, const Call&) = default;
  };

  base::Result<void, std::string> register_shortcut(const platform::Shortcut& shortcut,
                                                    platform::ShortcutHandler handler) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({"register", shortcut});
    if (std::find(taken_.begin(), taken_.end(), shortcut) != taken_.end()) {
      return base::unexpected(std::string("another program holds the combination"));
    }
    if (find(shortcut) != held_.end()) {
      return base::unexpected(std::string("the combination is already registered by this program"));
    }
    held_.emplace_back(shortcut, std::move(handler));
    return {};
  }

  base::Result<void, std::string> unregister_shortcut(const platform::Shortcut& shortcut) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({"unregister", shortcut});
    auto it = find(shortcut);
    if (it == held_.end()) return base::unexpected(std::string("the combination is not registered"));
    held_.erase(it);
    return {};
  }

  // Another program holds `shortcut` from now on.
  void take(const platform::Shortcut& shortcut) {
    std::lock_guard lock(mutex_);
    taken_.push_back(shortcut);
  }

  // Calls the handler of `shortcut` with `state`; false when none is held.
  bool fire(const platform::Shortcut& shortcut, platform::KeyState state) {
    platform::ShortcutHandler handler;
    {
      std::lock_guard lock(mutex_);
      auto it = find(shortcut);
      if (it == held_.end()) return false;
      handler = it->second;
    }
    handler(state);
    return true;
  }

  std::vector<platform::Shortcut> held() const {
    std::lock_guard lock(mutex_);
    std::vector<platform::Shortcut> out;
    for (const auto& [shortcut, handler] : held_) out.push_back(shortcut);
    return out;
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  using Held = std::vector<std::pair<platform::Shortcut, platform::ShortcutHandler>>;
  Held::iterator find(const platform::Shortcut& shortcut) {
    return std::find_if(held_.begin(), held_.end(), [&](const auto& held) { return held.first == shortcut; });
  }

  mutable std::mutex mutex_;
  Held held_;
  std::vector<platform::Shortcut> taken_;
  std::vector<Call> calls_;
};

}  // namespace mq::fakes
