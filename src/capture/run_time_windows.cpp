/*
 * Opens editor and pin windows for captured images on the session's monitor, or else the primary
 * one, and holds pins to their picture's aspect ratio. Both create methods read the session, wait
 * 50 ms, number the window, work out a position and pass the page its parameters in the URL. A
 * pin's ratio is stored under its label before the window is made; the resize handler reads it to
 * correct the height, and closing the pin erases it. One mutex guards the ratios and is never held
 * across a window call.
 */
#include "capture/run_time_windows.hpp"

#include <fmt/format.h>

#include <cmath>

#include "base/log.hpp"
#include "capture/geometry.hpp"

namespace mq::capture {
namespace {

constexpr std::string_view kEditorTarget = "mirabelquill_lib::capture::editor";
constexpr std::string_view kPinTarget = "mirabelquill_lib::capture::pin";
constexpr double kEditorWidth = 1312;
constexpr double kEditorHeight = 832;
// In the units the resize handler receives, before division by the window's scale: at scale 2 it
// comes to 37.5 logical.
constexpr int kPinMinHeight = 75;

std::string optional_text(const std::optional<std::int32_t>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

std::optional<screen_grabber::MonitorGeometry> primary_geometry(screen_grabber::ScreenGrabber& grabber) {
  auto primary = grabber.primary_monitor();
  if (!primary) return std::nullopt;
  return grabber.monitor_geometry(*primary);
}

// The monitor whose logical origin, as a session records it, is (x, y).
std::optional<screen_grabber::MonitorGeometry> session_monitor(screen_grabber::ScreenGrabber& grabber, std::int32_t x,
                                                               std::int32_t y) {
  auto monitors = grabber.get_monitors_cached();
  if (!monitors) return std::nullopt;
  for (const auto monitor : *monitors) {
    const auto geometry = grabber.monitor_geometry(monitor);
    // Must convert just as the session did, or no monitor matches: a physical x of 2880 at scale
    // 1.5 gives 1920. The first match wins.
    if (to_i32(geometry.x / geometry.scale) == x && to_i32(geometry.y / geometry.scale) == y) return geometry;
  }
  return std::nullopt;
}

// Adds in 64 bits and clamps, so a huge offset sticks at the limit instead of overflowing:
// INT32_MAX plus 1 stays INT32_MAX.
std::int32_t add_i32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{a} + b, INT32_MIN, INT32_MAX));
}

}  // namespace

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. Slashes are escaped
// too: "/a b" gives "%2Fa%20b". An ampersand or hash in a path therefore cannot cut a URL
// parameter short.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // isalnum is undefined for negative values, which a plain char may hold. The 0x80 test below
    // keeps a locale from letting non-ASCII letters through.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 && byte < 0x80) {
      out += c;
    } else if (c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

base::Result<std::string, std::string> RunTimeWindows::create_editor_window(const ImageWindowRequest& request) {
  MQ_INFO(kEditorTarget, "[Editor] create_editor_window: {}x{} at {},{} from {}", request.width, request.height,
          optional_text(request.x), optional_text(request.y), request.image_path);
  std::int32_t mon_x = 0;
  std::int32_t mon_y = 0;
  double scale = 1;
  // Without a session the monitor origin sent to the page stays (0, 0), even when a primary
  // monitor is found. The scale is only logged; the placement below is in logical units already.
  if (const auto session = env_.session.get()) {
    mon_x = session->x;
    mon_y = session->y;
    scale = session->scale;
  } else if (const auto primary = primary_geometry(env_.grabber)) {
    scale = primary->scale;
  }
  env_.clock.sleep_for(std::chrono::milliseconds(50));
  // The number is taken before the window is made, so a failed create uses it up and its label is
  // not given out again.
  const std::uint32_t n = ++editors_;
  const std::string label = fmt::format("editor_{}", n);

  std::optional<screen_grabber::MonitorGeometry> target;
  // Read afresh because the session may have ended during the wait; the window then goes to the
  // primary monitor, while the URL keeps the origin read before it.
  if (const auto session = env_.session.get()) {
    MQ_INFO(kEditorTarget, "[Editor] Using session monitor: x={}, y={}", session->x, session->y);
    target = session_monitor(env_.grabber, session->x, session->y);
    if (!target) {
      MQ_WARN(kEditorTarget, "[Editor] Failed to get monitor by position, falling back to primary");
      target = primary_geometry(env_.grabber);
    }
  } else {
    MQ_WARN(kEditorTarget, "[Editor] No session, falling back to primary monitor");
    target = primary_geometry(env_.grabber);
  }
  MQ_INFO(kEditorTarget, "[Editor] Creating window {}, size {}x{}, scale={}", label, kEditorWidth, kEditorHeight,
          scale);

  // Stands only when no monitor can be found at all.
  context::LogicalPosition position{100, 100};
  if (!target) {
    MQ_WARN(kEditorTarget, "[Editor] Failed to get target monitor, centering on primary");
    target = primary_geometry(env_.grabber);
  }
  if (target) {
    // On a 1920x1080 monitor at (1920, 0) this gives x = 1920 + 608 / 2 = 2224 and y = 248 / 2 =
    // 124. On one narrower than the editor the offset is negative, so the window overhangs both
    // sides equally.
    position = {target->logical_x + (target->logical_width - kEditorWidth) / 2,
                target->logical_y + (target->logical_height - kEditorHeight) / 2};
    MQ_INFO(kEditorTarget, "[Editor] Centering on monitor: x={}, y={}, size={}x{}, center=({}, {})",
            target->logical_x, target->logical_y, target->logical_width, target->logical_height, position.x,
            position.y);
  }

  context::WindowConfig config;
  config.label = label;
  config.url = fmt::format("/#/editor?id={}&path={}&width={}&height={}&x={}&y={}&monX={}&monY={}", n,
                           percent_encode(request.image_path), request.width, request.height, request.x.value_or(0),
                           request.y.value_or(0), mon_x, mon_y);
  config.title = "Screenshot Editor";
  config.size = {kEditorWidth, kEditorHeight};
  // Placed before it maps as well as after, so it never shows elsewhere first.
  config.position = position;
  if (auto made = env_.app.windows.create(config); !made) {
    return base::unexpected("Failed to create editor window: " + made.error());
  }
  // A failed move is only logged: the window exists by now, so the caller still gets its label.
  if (auto moved = env_.app.windows.set_position(label, position); !moved) {
    MQ_ERROR(kEditorTarget, "[Editor] Failed to set window position: {}", moved.error());
  }
  MQ_INFO(kEditorTarget, "[Editor] Editor window created: {}", label);
  return label;
}

base::Result<std::string, std::string> RunTimeWindows::create_pin_window(const ImageWindowRequest& request) {
  MQ_INFO(kPinTarget, "[Pin] create_pin_window: {}x{} at {},{} from {}", request.width, request.height,
          optional_text(request.x), optional_text(request.y), request.image_path);
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
  double scale = 1;
  if (const auto session = env_.session.get()) {
    MQ_INFO(kPinTarget, "[Pin] Using session monitor: x={}, y={}, scale={}", session->x, session->y, session->scale);
    offset_x = session->x;
    offset_y = session->y;
    scale = session->scale;
  } else {
    MQ_WARN(kPinTarget, "[Pin] No session, falling back to primary monitor");
    if (const auto primary = primary_geometry(env_.grabber)) {
      offset_x = to_i32(primary->logical_x);
      offset_y = to_i32(primary->logical_y);
      scale = primary->scale;
    }
  }
  env_.clock.sleep_for(std::chrono::milliseconds(50));
  const std::uint32_t n = ++pins_;
  const std::string label = fmt::format("pin_{}", n);
  // The request's size is in image pixels and the window's in logical units: 600x300 at scale 1.5
  // opens as 400x200.
  const double logical_width = request.width / scale;
  const double logical_height = request.height / scale;

  std::int32_t x = 0;
  std::int32_t y = 0;
  // Both coordinates are needed; with just one the pin is centred. They are relative to the
  // monitor, so its origin is added.
  if (request.x && request.y) {
    x = add_i32(offset_x, *request.x);
    y = add_i32(offset_y, *request.y);
  } else {
    // Used when there is neither a session nor a primary monitor. A 400x200 pin then lands at
    // (760, 440).
    double rx = 0, ry = 0, rw = 1920, rh = 1080;
    if (const auto session = env_.session.get()) {
      rx = session->x;
      ry = session->y;
      rw = session->width;
      rh = session->height;
    } else if (const auto primary = primary_geometry(env_.grabber)) {
      rx = primary->logical_x;
      ry = primary->logical_y;
      rw = primary->logical_width;
      rh = primary->logical_height;
    }
    x = to_i32(rx + (rw - logical_width) / 2);
    y = to_i32(ry + (rh - logical_height) / 2);
  }
  MQ_INFO(kPinTarget, "[Pin] monitor_offset=({}, {}), scale={}, global_pos=({}, {})", offset_x, offset_y, scale, x, y);
  // A picture with a zero side has no usable ratio; none is stored, and the resize handler then
  // leaves that pin alone.
  if (request.width > 0 && request.height > 0) {
    std::lock_guard lock(ratios_mutex_);
    // The image's own ratio: the logical size's, without its rounding.
    pin_aspect_ratios_[label] = static_cast<double>(request.width) / request.height;
  }
  MQ_INFO(kPinTarget, "[Pin] scale_factor={}, logical={}x{}", scale, to_u32(logical_width), to_u32(logical_height));

  context::WindowConfig config;
  config.label = label;
  config.url = fmt::format("/#/pin?id={}&path={}&width={}&height={}&x={}&y={}", n, percent_encode(request.image_path),
                           request.width, request.height, request.x.value_or(0), request.y.value_or(0));
  if (request.original_path) config.url += "&originalPath=" + percent_encode(*request.original_path);
  // Even an empty picture gets a window of at least 1x1.
  config.size = {std::max(logical_width, 1.0), std::max(logical_height, 1.0)};
  config.position = context::LogicalPosition{static_cast<double>(x), static_cast<double>(y)};
  config.decorations = false;
  config.transparent = true;
  config.always_on_top = true;
  config.skip_taskbar = true;
  config.shadow = false;
  if (auto made = env_.app.windows.create(config); !made) {
    return base::unexpected("Failed to create pin window: " + made.error());
  }
  // One flag for each pin, owned by its handler and so alive as long as the handler is. The label
  // is captured by value for the same reason, but this object is captured by pointer and must
  // outlive the handler.
  auto busy = std::make_shared<std::atomic<bool>>(false);
  (void)env_.app.windows.set_resize_handler(label, [this, label, busy](int width, int height, int window_scale) {
    on_pin_window_resized(label, *busy, width, height, window_scale);
  });
  MQ_INFO(kPinTarget, "[Pin] Pin window created: {}", label);
  return label;
}

base::Result<void, std::string> RunTimeWindows::set_pin_window_always_on_top(std::string_view label, bool on) {
  MQ_INFO(kPinTarget, "[Pin] set_pin_window_always_on_top: {} -> {}", label, on);
  if (!env_.app.windows.exists(label)) return base::unexpected(fmt::format("Pin window not found: {}", label));
  if (auto set = env_.app.windows.set_always_on_top(label, on); !set) {
    return base::unexpected("Failed to set always on top: " + set.error());
  }
  return {};
}

base::Result<void, std::string> RunTimeWindows::close_pin_window(std::string_view label) {
  MQ_INFO(kPinTarget, "[Pin] close_pin_window: {}", label);
  {
    std::lock_guard lock(ratios_mutex_);
    // Looked up by string_view, then erased by iterator, which needs no temporary string for the
    // key.
    if (const auto it = pin_aspect_ratios_.find(label); it != pin_aspect_ratios_.end()) pin_aspect_ratios_.erase(it);
  }
  // A window already gone counts as closed, so closing twice succeeds; its ratio has been dropped
  // either way.
  if (!env_.app.windows.exists(label)) return {};
  if (auto destroyed = env_.app.windows.destroy(label); !destroyed) {
    return base::unexpected("Failed to close pin window: " + destroyed.error());
  }
  return {};
}

base::Result<void, std::string> RunTimeWindows::close_editor_window(std::string_view label) {
  MQ_INFO(kEditorTarget, "[Editor] close_editor_window: {}", label);
  if (!env_.app.windows.exists(label)) return {};
  if (auto destroyed = env_.app.windows.destroy(label); !destroyed) {
    return base::unexpected("Failed to close editor window: " + destroyed.error());
  }
  return {};
}

// Keeps the width and recomputes the height. With a ratio of 2, a drag from 600x300 to 500x300
// gives 1.67, so the height becomes 250.
void RunTimeWindows::on_pin_window_resized(const std::string& label, std::atomic<bool>& busy, int width, int height,
                                           int scale) {
  // Setting the size below can bring another resize event while this one is being handled; the
  // flag makes that nested call return at once.
  if (busy.load()) return;
  const auto ratio = pin_aspect_ratio(label);
  if (!ratio) return;
  const double current = static_cast<double>(width) / static_cast<double>(height);
  // The tolerance absorbs the rounding of the height to a whole number, which would otherwise call
  // for another correction. A zero height gives infinity or NaN, and both fall through to be
  // corrected.
  if (std::abs(current - *ratio) <= 0.01) return;
  busy.store(true);
  double corrected = std::round(width / *ratio);
  // Written as a negation so that NaN would also end at the minimum. A width of 100 at ratio 2
  // asks for 50 and gets 75.
  if (!(corrected > kPinMinHeight)) corrected = kPinMinHeight;
  MQ_DEBUG(kPinTarget, "[Pin] Resize {}x{} -> {}x{}", width, height, width, corrected);
  // Event sizes are divided by the scale because set_size takes logical units: 500x250 at scale 2
  // is set as 250x125. A scale of zero or less counts as 1.
  const double factor = scale > 0 ? scale : 1;
  (void)env_.app.windows.set_size(label, {width / factor, corrected / factor});
  busy.store(false);
}

// Returns the value itself, not a reference into the map, so the caller can use it after the lock
// is gone, even if the pin is closed meanwhile.
std::optional<double> RunTimeWindows::pin_aspect_ratio(std::string_view label) const {
  std::lock_guard lock(ratios_mutex_);
  const auto it = pin_aspect_ratios_.find(label);
  if (it == pin_aspect_ratios_.end()) return std::nullopt;
  return it->second;
}

}  // namespace mq::capture
