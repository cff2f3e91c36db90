/*
 * Remembers one process id and later asks the desktop to activate a window of that process. A save
 * stores the id in an atomic; both restore calls load it and share one activation step, which logs
 * the outcome without returning it. The waiting variant then polls the foreground window against
 * the injected clock.
 */
#include "window/search/focus_return.hpp"

#include "base/log.hpp"
#include "foreground_window/foreground_window.hpp"

namespace mq::window::search {
namespace {
constexpr std::string_view kTarget = "mirabelquill_lib::window::search";
constexpr std::chrono::milliseconds kPollInterval{20};
}  // namespace

FocusReturn::FocusReturn(platform::ForegroundWindow& foreground, platform::WindowActivation& activation, base::Clock& clock)
    : foreground_(foreground), activation_(activation), clock_(clock) {}

void FocusReturn::save_last_window_pid() {
  const auto app = foreground_window::get_active_window_excluding_self(foreground_);
  // Returning here keeps the earlier id, so a failed lookup never overwrites a usable target with
  // 0.
  if (!app || app->process_id == 0) return;
  last_pid_.store(app->process_id, std::memory_order_release);
  MQ_INFO(kTarget, "[Window] Saved last window PID: {} ({})", app->process_id, app->name);
}

void FocusReturn::restore_focus() {
  const std::uint32_t pid = last_window_pid();
  if (pid == 0) {
    MQ_DEBUG(kTarget, "[Window] No last window PID to restore");
    return;
  }
  restore(pid);
}

void FocusReturn::restore(std::uint32_t pid) {
  MQ_DEBUG(kTarget, "[Window] Restoring focus to PID: {}", pid);
  switch (activation_.activate_process_window(pid)) {
    case platform::Activation::Requested:
      MQ_DEBUG(kTarget, "[Window] X11: restored focus to PID {}", pid);
      break;
    case platform::Activation::Refused:
      MQ_WARN(kTarget, "[Window] X11: SetForegroundWindow failed for PID {}", pid);
      break;
    case platform::Activation::NoWindow:
      MQ_WARN(kTarget, "[Window] X11: no visible window found for PID {}", pid);
      break;
  }
}

bool FocusReturn::restore_focus_and_wait(std::chrono::milliseconds timeout) {
  // The id is read once, so a save on another thread during the wait cannot change which process
  // is awaited.
  const std::uint32_t pid = last_window_pid();
  if (pid == 0) {
    MQ_DEBUG(kTarget, "[Window] No last window PID to restore");
    return false;
  }
  // A refused or windowless activation does not end the call; the loop still watches until the
  // timeout.
  restore(pid);
  const auto start = clock_.now();
  for (;;) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - start);
    // With a timeout of 50 ms the looks come at about 0, 20 and 40 ms; the check near 60 ms gives
    // up, so the wait can overrun by a poll interval.
    if (elapsed >= timeout) break;
    if (foreground_window::is_active_window_pid(foreground_, pid)) {
      MQ_DEBUG(kTarget, "[Window] Target window focused after {}ms", elapsed.count());
      return true;
    }
    clock_.sleep_for(kPollInterval);
  }
  MQ_WARN(kTarget, "[Window] Timeout waiting for window focus (pid={}, {}ms)", pid, timeout.count());
  return false;
}

}  // namespace mq::window::search
