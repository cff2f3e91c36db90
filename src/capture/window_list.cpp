/*
 * Lists the windows a user could pick on one monitor, with positions relative to that monitor's
 * corner. The monitor is the session's while there is one, else the primary or first. Each window
 * is scaled to logical pixels, then dropped if it is small, minimized, elsewhere or a system
 * surface; the rest are sorted by app_name. Monitors and windows come from the grabber's caches,
 * and an error from either ends the call.
 */
#include "capture/window_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/log.hpp"
#include "capture/geometry.hpp"
#include "text/unicode.hpp"

namespace mq::capture {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::capture::basic";

// The monitor the windows are placed on, in logical pixels.
struct Reference {
  // 64-bit, so that adding an origin and a size taken from 32-bit values cannot overflow in the
  // overlap test.
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  double scale = 1;
};

// The four listed names match in any case, so "Dock" and "DOCK" both count; "Menubar" and
// "Screenshot" must match exactly.
bool is_system_surface(const std::string& app_name) {
  static constexpr std::array<std::string_view, 4> kNames = {"dock", "window server", "control center",
                                                             "notification center"};
  const std::string lower = text::to_lower(app_name);
  return std::find(kNames.begin(), kNames.end(), lower) != kNames.end() || app_name == "Menubar" ||
         app_name == "Screenshot";
}

}  // namespace

base::Result<std::vector<records::WindowInfo>, std::string> list_capture_windows(
    screen_grabber::ScreenGrabber& grabber, const Session& session) {
  MQ_TRY(const auto monitors, grabber.get_monitors_cached());
  platform::ScreenCapture& facility = grabber.facility();

  Reference reference;
  if (const auto current = session.get()) {
    reference = {current->x, current->y, current->width, current->height, current->scale};
  } else {
    if (monitors.empty()) return base::unexpected(std::string("No monitor found"));
    // The first monitor stands unless one reports itself primary; a failed query counts as not
    // primary.
    platform::ScreenMonitor chosen = monitors.front();
    for (const auto& monitor : monitors) {
      if (auto primary = facility.monitor_is_primary(monitor); primary && *primary) {
        chosen = monitor;
        break;
      }
    }
    const auto g = grabber.monitor_geometry(chosen);
    reference = {to_i32(g.logical_x), to_i32(g.logical_y), to_i32(g.logical_width), to_i32(g.logical_height),
                 g.scale};
  }

  MQ_TRY(const auto windows, grabber.get_windows_cached());
  MQ_DEBUG(kTarget, "[Capture] Found {} total windows", windows.size());
  const double s = reference.scale;
  std::vector<records::WindowInfo> list;
  for (const platform::ScreenWindow& window : windows) {
    const platform::ScreenRect rect = facility.window_rect(window).value_or(platform::ScreenRect{});
    const std::uint32_t width = to_u32(rect.width / s);
    const std::uint32_t height = to_u32(rect.height / s);
    const std::int64_t x = to_i32(rect.x / s);
    const std::int64_t y = to_i32(rect.y / s);
    // The limit is in logical pixels: at scale 2, a window 58 physical pixels wide counts as 29
    // and is skipped.
    if (width < 30 || height < 30) {
      MQ_DEBUG(kTarget, "[Capture] Window {} skipped: too small ({}x{})", window.id(), width, height);
      continue;
    }
    if (facility.window_is_minimized(window).value_or(false)) continue;
    // Touching edges do not overlap: on a monitor spanning 0 to 1440, a window at x = 1440 is
    // dropped, while one at -100 with width 101 stays.
    const bool overlaps = x < reference.left + reference.width && x + width > reference.left &&
                          y < reference.top + reference.height && y + height > reference.top;
    if (!overlaps) continue;

    const auto title = facility.window_title(window);
    const std::string app_name = title ? *title : std::string();
    if (is_system_surface(app_name)) continue;
    // With an unreadable title, window 42 is listed as "Window 42" with an empty app_name.
    // Positions may be negative: x = 1400 on a monitor starting at 1440 gives -40.
    records::WindowInfo info{window.id(),
                             title ? *title : fmt::format("Window {}", window.id()),
                             app_name,
                             saturate<std::int32_t>(static_cast<double>(x - reference.left)),
                             saturate<std::int32_t>(static_cast<double>(y - reference.top)),
                             width,
                             height,
                             false};
    MQ_DEBUG(kTarget, "[Capture] Added window: id={}, title={}, app={}, pos=({}, {}), size={}x{}", info.id,
             text::debug_quote(info.title), text::debug_quote(info.app_name), info.x, info.y, info.width,
             info.height);
    list.push_back(std::move(info));
  }
  // Stable, so windows with equal names keep the order the grabber gave them.
  std::stable_sort(list.begin(), list.end(),
                   [](const records::WindowInfo& a, const records::WindowInfo& b) { return a.app_name < b.app_name; });
  MQ_INFO(kTarget, "[Capture] get_windows: {} windows on monitor", list.size());
  return list;
}

}  // namespace mq::capture
