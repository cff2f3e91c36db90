// The screen-capture facility: the monitors and the capturable top-level
// windows of the desktop, their attributes, and their pixels.
//
// Monitors and windows are handles from the facility's lists; every
// attribute is read anew when it is asked for, and each read may fail on its
// own (a monitor unplugged, a window closed since the list was made). An
// identifier is the low 32 bits of a handle: two handles may share one.
//
// Geometry is in physical pixels of the virtual desktop (on X11 the root
// window's pixels). The scale factor is physical pixels per logical pixel,
// the factor the desktop sizes windows by.
//
// The window list holds the windows a user would call windows: shown or
// minimised, on the current virtual desktop, not the desktop itself, not a
// helper surface without a title (docks and panels excepted), not this
// process's own, and with a non-empty client area. Topmost first.
//
// Grabs answer RGBA8 pictures (RgbaImage). A window grab is what the user
// sees in the window's client area, on the screen: another window above it
// shows in it, and the part off the screen is cut off.
//
// Thread-safety: an implementation may be called from any thread; calls may
// be serialised inside it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace mq::platform {

// An RGBA8 picture: rows from the top, each row left to right, 4 bytes per
// pixel in the order R, G, B, A, no gap between rows. Move-only: a screen's
// worth is tens of megabytes.
class RgbaImage {
 public:
  RgbaImage() = default;  // 0 x 0
  // width x height pixels whose bytes the caller writes next; they are not
  // cleared first, since every byte is about to be overwritten.
  static RgbaImage uninitialized(std::uint32_t width, std::uint32_t height);
  // Takes `pixels`, which holds at least width x height x 4 bytes.
  RgbaImage(std::uint32_t width, std::uint32_t height, std::unique_ptr<std::uint8_t[]> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // width x height x 4, which may exceed 32 bits.
  std::uint64_t byte_size() const { return std::uint64_t{width_} * height_ * 4; }
  std::uint8_t* data() { return pixels_.get(); }
  const std::uint8_t* data() const { return pixels_.get(); }
  std::span<const std::uint8_t> bytes() const { return {pixels_.get(), static_cast<std::size_t>(byte_size())}; }
  std::span<std::uint8_t> bytes() { return {pixels_.get(), static_cast<std::size_t>(byte_size())}; }

  RgbaImage clone() const;

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::unique_ptr<std::uint8_t[]> pixels_;
};

struct ScreenMonitor {
  std::uint64_t handle = 0;
  std::uint32_t id() const { return static_cast<std::uint32_t>(handle); }
  friend bool operator==(const ScreenMonitor&, const ScreenMonitor&) = default;
};

struct ScreenWindow {
  std::uint64_t handle = 0;
  std::uint32_t id() const { return static_cast<std::uint32_t>(handle); }
  friend bool operator==(const ScreenWindow&, const ScreenWindow&) = default;
};

struct ScreenRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

class ScreenCapture {
 public:
  template <class T>
  using Answer = base::Result<T, std::string>;

  virtual ~ScreenCapture() = default;

  // In the desktop's own order.
  virtual Answer<std::vector<ScreenMonitor>> monitors() = 0;
  virtual Answer<std::int32_t> monitor_x(ScreenMonitor monitor) = 0;
  virtual Answer<std::int32_t> monitor_y(ScreenMonitor monitor) = 0;
  virtual Answer<std::uint32_t> monitor_width(ScreenMonitor monitor) = 0;
  virtual Answer<std::uint32_t> monitor_height(ScreenMonitor monitor) = 0;
  virtual Answer<float> monitor_scale(ScreenMonitor monitor) = 0;
  virtual Answer<std::string> monitor_name(ScreenMonitor monitor) = 0;
  // Whether the desktop marks this monitor as its primary one.
  virtual Answer<bool> monitor_is_primary(ScreenMonitor monitor) = 0;
  virtual Answer<RgbaImage> grab_monitor(ScreenMonitor monitor) = 0;
  // A rectangle of the desktop, cut to the screen; fails when nothing of it
  // is on the screen. Recordings grab only what they keep.
  virtual Answer<RgbaImage> grab_area(ScreenRect area) = 0;

  // The capturable windows (see the file comment), topmost first.
  virtual Answer<std::vector<ScreenWindow>> windows() = 0;
  // UTF-8; fails when the window's title is not well-formed text.
  virtual Answer<std::string> window_title(ScreenWindow window) = 0;
  // The client area (frame excluded) on the desktop.
  virtual Answer<ScreenRect> window_rect(ScreenWindow window) = 0;
  virtual Answer<bool> window_is_minimized(ScreenWindow window) = 0;
  virtual Answer<RgbaImage> grab_window(ScreenWindow window) = 0;

  // The mouse pointer on the desktop.
  virtual Answer<ScreenPoint> pointer() = 0;
  // The colour shown at one point of the desktop.
  virtual Answer<Rgb> pixel(ScreenPoint point) = 0;
};

}  // namespace mq::platform
