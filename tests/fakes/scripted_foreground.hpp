// The foreground window and window activation as a script: the application
// in front, from which look on the process asked about is in front, and
// what activation answers. Counts every call.
#pragma once

#include <atomic>
#include <vector>

#include "platform/foreground_window.hpp"
#include "platform/window_activation.hpp"

namespace mq::fakes {

class ScriptedForeground : public platform::ForegroundWindow, public platform::WindowActivation {
 public:
  // In front until a process is activated.
  platform::ActiveWindow active;
  // After an activation, its process is in front from this look on
  // (counting from 1); 0: never.
  int in_front_from_look = 0;
  platform::Activation activation = platform::Activation::Requested;

  std::atomic<int> looks{0};
  std::vector<std::uint32_t> activated;

  base::Result<platform::ActiveWindow, std::string> active_window() override {
    const int look = ++looks;
    if (!activated.empty() && in_front_from_look != 0 && look >= in_front_from_look) {
      return platform::ActiveWindow{"Target", "target", "/usr/bin/target", activated.back()};
    }
    return active;
  }
  platform::Activation activate_process_window(std::uint32_t process_id) override {
    activated.push_back(process_id);
    looks = 0;
    return activation;
  }
};

}  // namespace mq::fakes
