/*
 * Turns requests for monitors, windows and pixels into calls on the capture facility and rewrites
 * its failures as texts that name the failed step. Lookups by identifier or position take a list
 * from get_monitors_cached or get_windows_cached and search it, while primary_monitor and the
 * grabs ask the facility directly. Background work goes through start_thread_ with a body that
 * owns a share of the grabber, which is why the object has to come from create. The locks cover
 * just the cached values, so two callers that miss at once both ask the facility and the later
 * store wins.
 */
#include "screen_grabber/screen_grabber.hpp"

#include <fmt/format.h>

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "base/log.hpp"

namespace mq::screen_grabber {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::screen_grabber";

using namespace std::chrono_literals;

double milliseconds_since(base::Clock::Instant start, base::Clock::Instant end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// Age in whole seconds; 0 for a time in the future.
std::chrono::seconds whole_seconds(std::chrono::steady_clock::duration age) {
  // A negative age can occur: check_screen_capture_permission reads the clock before it locks, and
  // another thread may store a later probe time in between. Such an entry counts as new.
  if (age < std::chrono::steady_clock::duration::zero()) return 0s;
  // The cast drops the fraction, so an age of 1.999 s becomes 1 s and still passes the window
  // cache's test for less than 2 s.
  return std::chrono::duration_cast<std::chrono::seconds>(age);
}

}  // namespace

void start_detached(std::function<void()> body) {
  try {
    // Nobody can wait for the thread after this, so the body has to keep alive what it touches;
    // the grabber's bodies do so by capturing a shared_ptr to it.
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    throw std::runtime_error("failed to spawn thread");
  }
}

std::shared_ptr<ScreenGrabber> ScreenGrabber::create(std::shared_ptr<platform::ScreenCapture> facility,
                                                     base::Clock& clock, ThreadStarter start_thread) {
  // The constructor is private, which std::make_shared cannot reach, hence the plain new.
  // Ownership by a shared_ptr is what makes shared_from_this work when a thread is started later.
  return std::shared_ptr<ScreenGrabber>(new ScreenGrabber(std::move(facility), clock, std::move(start_thread)));
}

// The clock is held by reference, so it has to outlive the grabber, including the time a
// background thread still holds a share.
ScreenGrabber::ScreenGrabber(std::shared_ptr<platform::ScreenCapture> facility, base::Clock& clock,
                             ThreadStarter start_thread)
    : facility_(std::move(facility)), clock_(clock), start_thread_(std::move(start_thread)) {}

// ------------------------------------------------------------------ monitors

Answer<std::vector<ScreenMonitor>> ScreenGrabber::fetch_monitors() {
  const Instant start = clock_.now();
  auto monitors = facility_->monitors();
  if (!monitors) return base::unexpected(fmt::format("Failed to get monitors: {}", monitors.error()));
  MQ_INFO(kTarget, "[ScreenGrabber] Found {} monitors in {:.3}ms", monitors->size(),
          milliseconds_since(start, clock_.now()));
  // An empty list is an error here and leaves monitors_fetched_ as it was, so it does not put off
  // the next refresh. A successful answer therefore has at least one monitor.
  if (monitors->empty()) return base::unexpected(std::string("No monitors found"));
  const Instant fetched = clock_.now();
  {
    std::lock_guard lock(monitor_mutex_);
    monitors_fetched_ = fetched;
  }
  return monitors;
}

Answer<std::vector<ScreenMonitor>> ScreenGrabber::get_monitors_cached() {
  bool due;
  {
    std::lock_guard lock(monitor_mutex_);
    // This compares full durations, not whole seconds: at exactly 60 s no refresh is due, at
    // 60.001 s one is.
    due = !monitors_fetched_ || clock_.now() - *monitors_fetched_ > 60s;
  }
  bool idle = false;
  // Of several threads that find a refresh due, one swaps the flag from false to true and starts
  // it; the others go straight to their own fetch. refresh_monitor_cache gives the flag back.
  if (due && monitor_cache_refreshing_.compare_exchange_strong(idle, true)) {
    start_thread_([self = shared_from_this()] { self->refresh_monitor_cache(); });
  }
  return fetch_monitors();
}

void ScreenGrabber::refresh_monitor_cache() {
  MQ_DEBUG(kTarget, "[ScreenGrabber] Refreshing monitor cache in background...");
  (void)fetch_monitors();
  // This runs after a failed fetch too. The noted time then stays old, and the cleared flag lets
  // the next lookup start another attempt.
  monitor_cache_refreshing_.store(false);
}

Answer<ScreenMonitor> ScreenGrabber::find_monitor(std::uint32_t id) {
  MQ_TRY(const auto monitors, get_monitors_cached());
  for (const ScreenMonitor& monitor : monitors) {
    if (monitor.id() == id) return monitor;
  }
  return base::unexpected(fmt::format("Monitor not found: {}", id));
}

Answer<ScreenMonitor> ScreenGrabber::primary_monitor() {
  auto monitors = facility_->monitors();
  if (!monitors) return base::unexpected(fmt::format("Failed to get monitors: {}", monitors.error()));
  if (monitors->empty()) return base::unexpected(std::string("No monitors found"));
  for (const ScreenMonitor& monitor : *monitors) {
    // A monitor whose primary mark cannot be read is passed over like one that is not primary, so
    // a failed read leads to the first monitor and not to an error.
    if (auto primary = facility_->monitor_is_primary(monitor); primary && *primary) return monitor;
  }
  return monitors->front();
}

Answer<ScreenMonitor> ScreenGrabber::get_monitor_by_position(std::int32_t x, std::int32_t y) {
  MQ_DEBUG(kTarget, "[ScreenGrabber] get_monitor_by_position({}, {})", x, y);
  MQ_TRY(const auto monitors, get_monitors_cached());
  for (const ScreenMonitor& monitor : monitors) {
    // Widening to signed 64 bits keeps the sums below from overflowing and negative edges
    // negative. A monitor at x = -1920 with width 1920 covers -1920 to -1, so x = 0 belongs to the
    // next one.
    const auto read = [](auto answer, std::string_view what) -> Answer<std::int64_t> {
      if (!answer) return base::unexpected(fmt::format("Failed to get monitor {}: {}", what, answer.error()));
      return static_cast<std::int64_t>(*answer);
    };
    // An attribute that cannot be read ends the whole search, even if a later monitor holds the
    // point. monitor_at_cursor_or_primary drops that error and goes on to the primary monitor.
    MQ_TRY(const std::int64_t left, read(facility_->monitor_x(monitor), "x"));
    MQ_TRY(const std::int64_t top, read(facility_->monitor_y(monitor), "y"));
    MQ_TRY(const std::int64_t width, read(facility_->monitor_width(monitor), "width"));
    MQ_TRY(const std::int64_t height, read(facility_->monitor_height(monitor), "height"));
    // Right and bottom edges belong to the neighbour.
    if (left <= x && x < left + width && top <= y && y < top + height) return monitor;
  }
  return primary_monitor();
}

Answer<ScreenMonitor> ScreenGrabber::monitor_at_cursor_or_primary(std::optional<ScreenPoint> point) {
  if (point) {
    if (auto monitor = get_monitor_by_position(point->x, point->y)) return monitor;
  }
  if (auto primary = primary_monitor()) return primary;
  // The list is asked for once more as a last resort, and if this fails too, its error is the one
  // the caller sees.
  MQ_TRY(const auto monitors, get_monitors_cached());
  if (monitors.empty()) return base::unexpected(std::string("No monitor found"));
  return monitors.front();
}

MonitorGeometry ScreenGrabber::monitor_geometry(ScreenMonitor monitor) {
  MonitorGeometry g;
  if (auto scale = facility_->monitor_scale(monitor)) g.scale = static_cast<double>(*scale);
  if (auto x = facility_->monitor_x(monitor)) g.x = *x;
  if (auto y = facility_->monitor_y(monitor)) g.y = *y;
  if (auto width = facility_->monitor_width(monitor)) g.width = *width;
  if (auto height = facility_->monitor_height(monitor)) g.height = *height;
  // The scale keeps its default of 1 when unread, so the physical values pass through unchanged.
  // With scale 1.5, a 3840 x 2160 monitor at x = 1920 becomes 2560 x 1440 at x = 1280.
  g.logical_x = g.x / g.scale;
  g.logical_y = g.y / g.scale;
  g.logical_width = g.width / g.scale;
  g.logical_height = g.height / g.scale;
  return g;
}

Answer<RgbaImage> ScreenGrabber::capture_monitor(ScreenMonitor monitor) {
  const Instant start = clock_.now();
  MQ_INFO(kTarget, "[ScreenGrabber] Capturing monitor {}", monitor.id());
  auto image = facility_->grab_monitor(monitor);
  if (!image) return base::unexpected(fmt::format("Failed to capture monitor: {}", image.error()));
  MQ_INFO(kTarget, "[ScreenGrabber] Captured monitor {} in {:.3}ms", monitor.id(),
          milliseconds_since(start, clock_.now()));
  return image;
}

// ------------------------------------------------------------------- windows

Answer<std::vector<ScreenWindow>> ScreenGrabber::get_windows_cached() {
  {
    std::lock_guard lock(window_mutex_);
    if (window_cache_ && whole_seconds(clock_.now() - window_cache_->fetched) < 2s) {
      MQ_DEBUG(kTarget, "[ScreenGrabber] {} windows from the cache", window_cache_->windows.size());
      // The list is copied while the lock is held, so a later refresh cannot change what the
      // caller walks through.
      return window_cache_->windows;
    }
  }
  auto windows = facility_->windows();
  // An expired list is not used as a substitute when the fetch fails; it stays in the cache until
  // a fetch succeeds.
  if (!windows) return base::unexpected(fmt::format("Failed to get windows: {}", windows.error()));
  MQ_DEBUG(kTarget, "[ScreenGrabber] Fetched {} windows", windows->size());
  const Instant fetched = clock_.now();
  std::lock_guard lock(window_mutex_);
  window_cache_ = WindowCache{*windows, fetched};
  return windows;
}

Answer<ScreenWindow> ScreenGrabber::find_window(std::uint32_t id) {
  MQ_TRY(const auto windows, get_windows_cached());
  for (const ScreenWindow& window : windows) {
    if (window.id() == id) return window;
  }
  return base::unexpected(fmt::format("Window not found: {}", id));
}

Answer<RgbaImage> ScreenGrabber::capture_area(platform::ScreenRect area) {
  auto image = facility_->grab_area(area);
  if (!image) return base::unexpected(fmt::format("Failed to capture area: {}", image.error()));
  return image;
}

Answer<RgbaImage> ScreenGrabber::capture_window_image(ScreenWindow window) {
  const auto title = facility_->window_title(window);
  MQ_DEBUG(kTarget, "[ScreenGrabber] Capturing window {} ({})", window.id(), title ? *title : "Unknown");
  auto image = facility_->grab_window(window);
  if (!image) return base::unexpected(fmt::format("Failed to capture window: {}", image.error()));
  return image;
}

// ---------------------------------------------------------------- permission

bool ScreenGrabber::check_screen_capture_permission() {
  const Instant now = clock_.now();
  {
    std::lock_guard lock(permission_mutex_);
    if (permission_cache_ && whole_seconds(now - permission_cache_->probed) < 5s) return permission_cache_->permitted;
  }
  // This asks the facility itself because fetch_monitors would turn an empty list into a failure.
  // A refusal is cached like a grant, so a permission given just after it may go unnoticed for up
  // to 5 s.
  const bool permitted = facility_->monitors().has_value();
  MQ_DEBUG(kTarget, "[ScreenGrabber] Screen capture permission: {}", permitted);
  std::lock_guard lock(permission_mutex_);
  permission_cache_ = PermissionCache{permitted, now};
  return permitted;
}

void ScreenGrabber::start_monitor_cache_preheat() {
  start_thread_([self = shared_from_this()] { self->preheat_monitor_cache(); });
}

void ScreenGrabber::preheat_monitor_cache() {
  if (!check_screen_capture_permission()) {
    MQ_DEBUG(kTarget, "[ScreenGrabber] No permission, skip monitor cache preheat");
    return;
  }
  MQ_INFO(kTarget, "[ScreenGrabber] Preheating monitor cache...");
  // The permission probe does not set monitors_fetched_, so without an earlier lookup this call
  // starts a background refresh besides its own fetch.
  if (auto monitors = get_monitors_cached()) {
    MQ_INFO(kTarget, "[ScreenGrabber] Monitor cache preheated: {} monitors", monitors->size());
  } else {
    MQ_WARN(kTarget, "[ScreenGrabber] Failed to preheat monitor cache: {}", monitors.error());
  }
}

}  // namespace mq::screen_grabber
