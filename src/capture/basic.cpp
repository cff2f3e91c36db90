/*
 * Turns a grab of a monitor, a desktop rectangle or a window into a capture file plus a record of
 * its size and path. The capture functions resolve their target through the screen grabber, obtain
 * the captures folder, grab the pixels and end in store(). Monitor and full-screen captures share
 * capture_monitor_internal, while a region capture grabs the whole monitor and cuts the rectangle
 * out in memory. No state is kept here between calls.
 */
#include "capture/basic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "base/log.hpp"
#include "capture/frame_file.hpp"
#include "paths/paths.hpp"

namespace mq::capture {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::capture::basic";

using platform::RgbaImage;
using Stopwatch = std::chrono::steady_clock;

double milliseconds_since(Stopwatch::time_point start) {
  return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

// The record is built only after the write has succeeded, so a result never names a file whose
// writing failed.
Answer<records::CaptureResult> store(const RgbaImage& image, const std::filesystem::path& path) {
  MQ_TRY_VOID(write_capture_file(image, path));
  return records::CaptureResult{image.width(), image.height(), paths::path_text(path)};
}

// The rectangle [left, left + width) x [top, top + height) of `image`, which
// holds it.
RgbaImage cut(const RgbaImage& image, std::uint64_t left, std::uint64_t top, std::uint32_t width,
              std::uint32_t height) {
  RgbaImage part = RgbaImage::uninitialized(width, height);
  const std::size_t row = std::size_t{width} * 4;
  // A zero-width part skips the copies altogether. `left` and `top` are 64-bit, so the offset is
  // computed without 32-bit wrap: in an image 1920 pixels wide, with left 100 and top 50, row 0
  // starts at byte (50 * 1920 + 100) * 4 = 384400.
  for (std::uint32_t y = 0; y < height && row > 0; ++y) {
    std::memcpy(part.data() + y * row, image.data() + ((top + y) * image.width() + left) * 4, row);
  }
  return part;
}

}  // namespace

Answer<std::filesystem::path> captures_dir(const lib::AppHandle& app) {
  auto data = app.data_dir();
  if (!data) return base::unexpected(fmt::format("Failed to get app data dir: {}", data.error()));
  std::filesystem::path folder = *data / "captures";
  std::error_code error;
  // This overload reports failure through `error` instead of throwing. Its return value is also
  // false for a folder that already exists, so only `error` tells success from failure.
  std::filesystem::create_directories(folder, error);
  if (error) return base::unexpected(fmt::format("Failed to create captures dir: {}", error.message()));
  return folder;
}

std::uint64_t timestamp_millis() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives a negative count, which the unsigned cast below would turn into
  // a huge number.
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

Answer<std::vector<records::MonitorInfo>> get_monitors(screen_grabber::ScreenGrabber& grabber) {
  MQ_INFO(kTarget, "[Capture] get_monitors called");
  auto monitors = grabber.get_monitors_cached();
  if (!monitors) {
    MQ_ERROR(kTarget, "[Capture] {}", monitors.error());
    return base::unexpected(std::move(monitors).error());
  }
  MQ_INFO(kTarget, "[Capture] Found {} monitors", monitors->size());
  platform::ScreenCapture& facility = grabber.facility();
  std::vector<records::MonitorInfo> list;
  for (std::size_t i = 0; i < monitors->size(); ++i) {
    const platform::ScreenMonitor monitor = (*monitors)[i];
    records::MonitorInfo info;
    info.id = monitor.id();
    // Each property is read separately and has its own fallback, so one unreadable value does not
    // drop the monitor from the list.
    auto name = facility.monitor_name(monitor);
    info.name = name ? *name : fmt::format("Monitor {}", i + 1);
    info.x = facility.monitor_x(monitor).value_or(0);
    info.y = facility.monitor_y(monitor).value_or(0);
    info.width = facility.monitor_width(monitor).value_or(0);
    info.height = facility.monitor_height(monitor).value_or(0);
    auto scale = facility.monitor_scale(monitor);
    info.scale_factor = scale ? static_cast<double>(*scale) : 1.0;
    auto primary = facility.monitor_is_primary(monitor);
    info.is_primary = primary && *primary;
    // The logged index counts from 0 and the fallback name from 1, so an unnamed first monitor
    // appears here as monitor 0 with the name "Monitor 1".
    MQ_DEBUG(kTarget, "[Capture] Monitor {}: {}", i, info.debug_string());
    list.push_back(std::move(info));
  }
  return list;
}

Answer<records::CaptureResult> capture_monitor_internal(screen_grabber::ScreenGrabber& grabber,
                                                        platform::ScreenMonitor monitor,
                                                        const std::filesystem::path& folder) {
  const auto start = Stopwatch::now();
  MQ_INFO(kTarget, "[Capture] capture_monitor_internal START");
  MQ_TRY(const RgbaImage image, grabber.capture_monitor(monitor));
  // Without a type letter, {:.3} keeps three significant digits rather than three decimals:
  // 12.3456 is logged as 12.3ms.
  MQ_INFO(kTarget, "[Capture] capture_monitor: {:.3}ms", milliseconds_since(start));
  const std::filesystem::path path = folder / fmt::format("capture_{}.lz4", timestamp_millis());
  const auto write_start = Stopwatch::now();
  MQ_TRY(auto result, store(image, path));
  MQ_INFO(kTarget, "[Capture] save_png_fast ({}x{}): {:.3}ms", image.width(), image.height(),
          milliseconds_since(write_start));
  MQ_INFO(kTarget, "[Capture] capture_monitor_internal TOTAL: {:.3}ms", milliseconds_since(start));
  return result;
}

Answer<records::CaptureResult> capture_monitor(screen_grabber::ScreenGrabber& grabber, const lib::AppHandle& app,
                                               std::uint32_t monitor_id) {
  // The lookup comes first, so an unknown id returns before the captures folder is touched.
  MQ_TRY(const auto monitor, grabber.find_monitor(monitor_id));
  MQ_TRY(const auto folder, captures_dir(app));
  return capture_monitor_internal(grabber, monitor, folder);
}

Answer<records::CaptureResult> capture_fullscreen(screen_grabber::ScreenGrabber& grabber, const lib::AppHandle& app) {
  MQ_TRY(const auto monitor, grabber.primary_monitor());
  MQ_TRY(const auto folder, captures_dir(app));
  return capture_monitor_internal(grabber, monitor, folder);
}

Answer<records::CaptureResult> capture_region(screen_grabber::ScreenGrabber& grabber, const lib::AppHandle& app,
                                              const records::Region& region) {
  MQ_INFO(kTarget, "[Capture] capture_region: {}", region.debug_string());
  MQ_TRY(const auto monitor, grabber.get_monitor_by_position(region.x, region.y));
  MQ_TRY(const RgbaImage image, grabber.capture_monitor(monitor));
  platform::ScreenCapture& facility = grabber.facility();
  // An unreadable origin counts as 0, which leaves the region's desktop coordinates unshifted.
  const std::int64_t monitor_x = facility.monitor_x(monitor).value_or(0);
  const std::int64_t monitor_y = facility.monitor_y(monitor).value_or(0);
  // The part left of or above the monitor is cut off; the size is not
  // reduced by it.
  const std::int64_t left = std::min<std::int64_t>(std::max<std::int64_t>(region.x - monitor_x, 0), image.width());
  // The upper bound keeps the subtraction for `height` from going negative: a region that starts
  // below the grab gets top equal to the image height, and so height 0.
  const std::int64_t top = std::min<std::int64_t>(std::max<std::int64_t>(region.y - monitor_y, 0), image.height());
  // For a 1920-pixel-wide monitor whose origin is x 1920, a region at x 3800 with width 200 gives
  // left 1880 and width min(200, 40) = 40.
  const auto width = static_cast<std::uint32_t>(std::min<std::int64_t>(region.width, image.width() - left));
  const auto height = static_cast<std::uint32_t>(std::min<std::int64_t>(region.height, image.height() - top));
  const RgbaImage part = cut(image, static_cast<std::uint64_t>(left), static_cast<std::uint64_t>(top), width, height);
  const std::uint64_t stamp = timestamp_millis();
  MQ_TRY(const auto folder, captures_dir(app));
  return store(part, folder / fmt::format("region_{}.lz4", stamp));
}

Answer<records::CaptureResult> capture_window(screen_grabber::ScreenGrabber& grabber, const lib::AppHandle& app,
                                              std::uint32_t window_id) {
  MQ_TRY(const auto folder, captures_dir(app));
  MQ_TRY(const auto window, grabber.find_window(window_id));
  MQ_TRY(const RgbaImage image, grabber.capture_window_image(window));
  return store(image, folder / fmt::format("window_{}.lz4", timestamp_millis()));
}

// Uses the same position lookup as capture_region. Both error texts are dropped without a log line
// here, so a caller cannot tell which of the two steps failed.
std::optional<platform::ScreenMonitor> get_target_monitor(screen_grabber::ScreenGrabber& grabber) {
  const auto pointer = grabber.facility().pointer();
  if (!pointer) return std::nullopt;
  auto monitor = grabber.get_monitor_by_position(pointer->x, pointer->y);
  if (!monitor) return std::nullopt;
  return *monitor;
}

}  // namespace mq::capture
