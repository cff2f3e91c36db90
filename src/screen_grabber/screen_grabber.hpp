// The program's own layer over the screen-capture facility
// (platform/screen.hpp): every capture feature reaches the screen through it.
//
// It adds to the facility:
// - lookups of monitors and windows by identifier (the first in list order
//   when two share one), of the monitor at a point, and of the primary
//   monitor;
// - a monitor's geometry in logical pixels (MonitorGeometry);
// - a window list reused for 2 seconds;
// - a background refresh of the monitor list, started by a lookup once more
//   than 60 seconds have passed without a successful enumeration (or before
//   the first), at most one at a time; and a pre-heat thread for start-up;
// - a permission probe (can the monitors be listed?) whose answer is reused
//   for 5 seconds.
//
// Monitor lists are always fetched afresh: the monitor cache keeps only the
// time of the last successful enumeration, which decides when a background
// refresh is due. Attributes are never cached.
//
// State: three caches, each behind its own mutex, held only to read or store
// it, never across a facility call and never two at once; and the
// refresh-in-flight flag, an atomic whose compare-and-swap keeps one refresh
// thread at most. Times come from a base::Clock (monotonic).
//
// A grabber is made once (`create`) and shared: the threads it starts hold a
// share, so it outlives them.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "platform/screen.hpp"

namespace mq::screen_grabber {

using platform::RgbaImage;
using platform::ScreenMonitor;
using platform::ScreenPoint;
using platform::ScreenWindow;

template <class T>
using Answer = base::Result<T, std::string>;

// A monitor's geometry; reads that fail give the defaults noted.
struct MonitorGeometry {
  double logical_x = 0;  // the physical values divided by `scale`, not rounded
  double logical_y = 0;
  double logical_width = 0;
  double logical_height = 0;
  double scale = 1;      // 1 when it cannot be read
  std::int32_t x = 0;    // physical; 0 when it cannot be read
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const MonitorGeometry&, const MonitorGeometry&) = default;
};

// Runs `body` on a thread of its own that nobody joins. A thread that cannot
// be started is fatal: it throws "failed to spawn thread".
using ThreadStarter = std::function<void(std::function<void()> body)>;
void start_detached(std::function<void()> body);

class ScreenGrabber : public std::enable_shared_from_this<ScreenGrabber> {
 public:
  // Tests hand in a virtual clock and a starter that keeps the bodies.
  static std::shared_ptr<ScreenGrabber> create(std::shared_ptr<platform::ScreenCapture> facility,
                                               base::Clock& clock, ThreadStarter start_thread = start_detached);

  // For what the grabber does not wrap: monitor names, window geometry and
  // titles, the pointer, single pixels.
  platform::ScreenCapture& facility() const { return *facility_; }

  // The monitors, fetched now; notes the time in the monitor cache.
  // "Failed to get monitors: {}", "No monitors found".
  Answer<std::vector<ScreenMonitor>> fetch_monitors();
  // As fetch_monitors, after starting a background refresh when one is due.
  Answer<std::vector<ScreenMonitor>> get_monitors_cached();
  // "Monitor not found: {}".
  Answer<ScreenMonitor> find_monitor(std::uint32_t id);
  // The monitor the desktop marks primary, else the first; asks the
  // facility directly (no cache, no log).
  Answer<ScreenMonitor> primary_monitor();
  // The first monitor holding the point (x <= px < x + width, the same for
  // y), else the primary one. "Failed to get monitor x: {}" and its kin.
  Answer<ScreenMonitor> get_monitor_by_position(std::int32_t x, std::int32_t y);
  // The monitor at `point`, else the primary one, else the first listed;
  // "No monitor found" when there is none.
  Answer<ScreenMonitor> monitor_at_cursor_or_primary(std::optional<ScreenPoint> point);
  MonitorGeometry monitor_geometry(ScreenMonitor monitor);
  // "Failed to capture monitor: {}".
  Answer<RgbaImage> capture_monitor(ScreenMonitor monitor);
  // A rectangle of the desktop in physical pixels. "Failed to capture area: {}".
  Answer<RgbaImage> capture_area(platform::ScreenRect area);

  // The window list, reused while younger than 2 whole seconds.
  // "Failed to get windows: {}".
  Answer<std::vector<ScreenWindow>> get_windows_cached();
  // "Window not found: {}".
  Answer<ScreenWindow> find_window(std::uint32_t id);
  // "Failed to capture window: {}".
  Answer<RgbaImage> capture_window_image(ScreenWindow window);

  // Whether the monitors can be listed (an empty list counts); reused while
  // the probe began less than 5 whole seconds ago.
  bool check_screen_capture_permission();
  // Starts the thread that checks the permission and then fills the monitor
  // cache.
  void start_monitor_cache_preheat();

 private:
  using Instant = base::Clock::Instant;

  struct WindowCache {
    std::vector<ScreenWindow> windows;
    Instant fetched;
  };
  struct PermissionCache {
    bool permitted;
    Instant probed;
  };

  ScreenGrabber(std::shared_ptr<platform::ScreenCapture> facility, base::Clock& clock, ThreadStarter start_thread);

  void refresh_monitor_cache();
  void preheat_monitor_cache();

  const std::shared_ptr<platform::ScreenCapture> facility_;
  base::Clock& clock_;
  const ThreadStarter start_thread_;

  std::mutex window_mutex_;
  std::optional<WindowCache> window_cache_;
  std::mutex monitor_mutex_;
  std::optional<Instant> monitors_fetched_;  // the last successful enumeration
  std::atomic<bool> monitor_cache_refreshing_{false};
  std::mutex permission_mutex_;
  std::optional<PermissionCache> permission_cache_;
};

}  // namespace mq::screen_grabber
