/*
 * Brings an existing settings or clipboard window forward, showing it before asking for focus.
 * Neither function creates a window, and the clipboard one applies its placement before the window
 * is shown.
 */
#include "window/show.hpp"

#include <chrono>
#include <thread>

#include "base/log.hpp"

namespace mq::window {

void show_settings_window(lib::AppHandle& app) {
  constexpr const char* kTarget = "mirabelquill_lib::window::settings";
  if (!app.windows.exists("settings")) {
    MQ_WARN(kTarget, "[Window] Settings window not found");
    return;
  }
  MQ_INFO(kTarget, "[Window] Showing settings window");
  (void)app.windows.show("settings");
  (void)app.windows.focus("settings");
}

void show_clipboard_window(lib::AppHandle& app, const std::optional<std::string>& position) {
  constexpr const char* kTarget = "mirabelquill_lib::window::clipboard";
  if (!app.windows.exists("clipboard")) {
    MQ_WARN(kTarget, "[Clipboard] Clipboard window not found");
    return;
  }
  MQ_DEBUG(kTarget, "[Clipboard] Bringing clipboard window to front");
  // An empty optional compares unequal to both strings, so it skips placement and goes straight to
  // showing.
  if (position == "center") {
    (void)app.windows.center("clipboard");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } else if (position == "cursor") {
    // When the cursor position cannot be read the window is not moved, yet the pause and the
    // showing still follow.
    if (const auto at = app.monitors.cursor()) (void)app.windows.set_position("clipboard", {at->first, at->second});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  (void)app.windows.show("clipboard");
  (void)app.windows.focus("clipboard");
}

}  // namespace mq::window
