// The foreground window and window activation as a script: the foreground
// application a save finds, after how many looks the restored process is
// in front, and what activation answers. Counts every call.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/window_activation.hpp"
#include "window/search/focus_return.hpp"

namespace mq::fakes {

class ScriptedForeground : public window::search::ForegroundApps, public platform::WindowActivation {
 public:
  using App = window::search::ForegroundApps::App;

  // What active_window_excluding_self answers.
  std::optional<App> active;
  // is_active_window_pid answers true from this look on (counting from 1);
  // 0: never.
  int in_front_from_look = 0;
  platform::Activation activation = platform::Activation::Requested;

  std::atomic<int> looks{0};
  std::vector<std::uint32_t> activated;

  std::optional<App> active_window_excluding_self() override { return active; }
  bool is_active_window_pid(std::uint32_t) override {
    const int look = ++looks;
    return in_front_from_look != 0 && look >= in_front_from_look;
  }
  platform::Activation activate_process_window(std::uint32_t process_id) override {
    activated.push_back(process_id);
    return activation;
  }
};

}  // namespace mq::fakes
