// Focus return: which application had the focus before one of our windows
// took it, and giving the focus back to it.
//
// One process id is remembered (0: none yet). `save_last_window_pid`
// replaces it with the foreground application's, unless the foreground
// window is one of ours, unknown, or of an unidentified process (pid 0);
// nothing ever clears it. The search and clipboard hotkeys, the tray icon,
// the clipboard window and the fill-in form save it before they take the
// focus.
//
// Both questions about the foreground window go to the foreground-window
// module (foreground_window/foreground_window.hpp), with its own-window rule.
//
// `restore_focus` asks the desktop to bring the remembered process's
// topmost window to the front (platform/window_activation.hpp) and does not
// wait. `restore_focus_and_wait` asks once, then watches the foreground
// window every 20 ms until it belongs to that process (true) or the
// time-out has passed (false); the time-out is checked before each look,
// so a time-out of 0 looks nothing up. Nothing remembered: false at once.
//
// Thread-safety: every member may be called from any thread; the id is one
// atomic word. The services must outlive the object.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "base/clock.hpp"
#include "platform/foreground_window.hpp"
#include "platform/window_activation.hpp"
#include "window/last_window.hpp"

namespace mq::window::search {

class FocusReturn final : public LastWindow {
 public:
  FocusReturn(platform::ForegroundWindow& foreground, platform::WindowActivation& activation, base::Clock& clock);

  void save_last_window_pid() override;
  void restore_focus() override;
  bool restore_focus_and_wait(std::chrono::milliseconds timeout) override;

  // The remembered process id; 0 when none.
  std::uint32_t last_window_pid() const { return last_pid_.load(std::memory_order_acquire); }

 private:
  void restore(std::uint32_t pid);

  platform::ForegroundWindow& foreground_;
  platform::WindowActivation& activation_;
  base::Clock& clock_;
  std::atomic<std::uint32_t> last_pid_{0};
};

}  // namespace mq::window::search
