// A screen-capture facility that answers what the test scripts: monitors
// and windows with each attribute's answer (a value or an error of its own),
// the pointer and the pixel under it, and counts what it was asked.
//
// Grabs show the desktop pattern over the grabbed rectangle:
// R = x mod 256, G = y mod 256, B = (x xor y) mod 256 of desktop pixels, so
// a test can tell which part of the desktop a picture holds.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen.hpp"

namespace mq::fakes {

// Setters swap the script under mutex_, and the overrides answer from it under the same lock.
// Handles are looked up afresh on each call, so a monitor or window dropped from the script after
// a listing answers as gone. Grabs paint from the scripted geometry. The counters are atomics, so
// a test can read them without the lock.
class ScriptedScreen : public platform::ScreenCapture {
 public:
  // An attribute set to an error fails its own query and leaves the others answering. The handle
  // is the lookup key, and with duplicates the first entry wins.
  struct Monitor {
    std::uint64_t handle = 0;
    Answer<std::int32_t> x = 0;
    Answer<std::int32_t> y = 0;
    Answer<std::uint32_t> width = 0;
    Answer<std::uint32_t> height = 0;
    Answer<float> scale = 1.0f;
    Answer<std::string> name = std::string();
    Answer<bool> primary = false;
  };
  // rect also decides what grab_window shows, so an error there fails the grab too. minimized is
  // only reported and does not stop a grab.
  struct Window {
    std::uint64_t handle = 0;
    Answer<std::string> title = std::string();
    Answer<platform::ScreenRect> rect = platform::ScreenRect{};
    Answer<bool> minimized = false;
  };

  // The mask also gives the right result for negative coordinates: x = -1 yields 255. Pixel (300,
  // 5) gives red 44, green 5, blue 41. The pattern repeats every 256 pixels, so a shift by exactly
  // that much cannot be seen.
  static platform::Rgb pattern(std::int64_t x, std::int64_t y) {
    return {static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(y & 0xFF),
            static_cast<std::uint8_t>((x ^ y) & 0xFF)};
  }

  void set_monitors(std::vector<Monitor> monitors) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
    // A new list ends an earlier fail_monitors.
    monitor_error_.reset();
  }
  void fail_monitors(std::string error) {
    std::lock_guard lock(mutex_);
    // Only the listing fails: monitors_ is kept, so queries and grabs by a known handle still
    // answer.
    monitor_error_ = std::move(error);
  }
  void set_windows(std::vector<Window> windows) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(windows);
    window_error_.reset();
  }
  void fail_windows(std::string error) {
    std::lock_guard lock(mutex_);
    // As with monitors, the windows stay reachable by handle while their listing fails.
    window_error_ = std::move(error);
  }
  // The error applies to monitor, area and window grabs alike and comes before any handle lookup;
  // nullopt lets grabs work again.
  void fail_grabs(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    grab_error_ = std::move(error);
  }
  void set_pointer(Answer<platform::ScreenPoint> pointer) {
    std::lock_guard lock(mutex_);
    pointer_ = std::move(pointer);
  }
  void set_pixel(Answer<platform::Rgb> pixel) {
    std::lock_guard lock(mutex_);
    pixel_ = std::move(pixel);
  }
  // Runs at the start of every monitor listing, outside the fake's lock:
  // a gate a test holds a listing at.
  void on_monitor_listing(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    listing_hook_ = std::move(hook);
  }

  int monitor_listings() const { return monitor_listings_.load(); }
  int window_listings() const { return window_listings_.load(); }
  int pixel_reads() const { return pixel_reads_.load(); }

  Answer<std::vector<platform::ScreenMonitor>> monitors() override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      // The hook is copied so it can run without the lock. It may block or call the setters; under
      // the lock either would stall other callers or deadlock.
      hook = listing_hook_;
    }
    if (hook) hook();
    // Counted after the hook returns, so a listing held at the gate is not in the count yet.
    // Failed listings are counted.
    ++monitor_listings_;
    // The lock is taken again here, so the listing shows changes made while the hook ran.
    std::lock_guard lock(mutex_);
    if (monitor_error_) return base::unexpected(*monitor_error_);
    std::vector<platform::ScreenMonitor> list;
    for (const Monitor& m : monitors_) list.push_back({m.handle});
    return list;
  }
  Answer<std::int32_t> monitor_x(platform::ScreenMonitor m) override { return read(m, &Monitor::x); }
  Answer<std::int32_t> monitor_y(platform::ScreenMonitor m) override { return read(m, &Monitor::y); }
  Answer<std::uint32_t> monitor_width(platform::ScreenMonitor m) override { return read(m, &Monitor::width); }
  Answer<std::uint32_t> monitor_height(platform::ScreenMonitor m) override { return read(m, &Monitor::height); }
  Answer<float> monitor_scale(platform::ScreenMonitor m) override { return read(m, &Monitor::scale); }
  Answer<std::string> monitor_name(platform::ScreenMonitor m) override { return read(m, &Monitor::name); }
  Answer<bool> monitor_is_primary(platform::ScreenMonitor m) override { return read(m, &Monitor::primary); }
  Answer<platform::RgbaImage> grab_monitor(platform::ScreenMonitor m) override {
    std::lock_guard lock(mutex_);
    if (grab_error_) return base::unexpected(*grab_error_);
    const Monitor* monitor = find(m.handle);
    // Only the geometry is needed; a failing name, scale or primary flag does not prevent the
    // grab.
    if (!monitor || !monitor->x || !monitor->y || !monitor->width || !monitor->height) {
      return base::unexpected(std::string("the monitor cannot be grabbed"));
    }
    return paint({*monitor->x, *monitor->y, *monitor->width, *monitor->height});
  }

  // The pattern over the part of `area` inside the monitors' bounding box.
  Answer<platform::RgbaImage> grab_area(platform::ScreenRect area) override {
    // The count and the requested area are recorded before any failure, and last_area_ keeps the
    // area unclipped.
    ++area_grabs_;
    std::lock_guard lock(mutex_);
    last_area_ = area;
    if (grab_error_) return base::unexpected(*grab_error_);
    // The box starts inside out so the first usable monitor sets all four edges. With none it
    // stays that way and the emptiness check below rejects the grab.
    std::int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (const Monitor& m : monitors_) {
      if (!m.x || !m.y || !m.width || !m.height) continue;
      left = std::min<std::int64_t>(left, *m.x);
      top = std::min<std::int64_t>(top, *m.y);
      // The sum is made in 64 bits because a 32-bit position plus width could overflow.
      right = std::max<std::int64_t>(right, std::int64_t{*m.x} + *m.width);
      bottom = std::max<std::int64_t>(bottom, std::int64_t{*m.y} + *m.height);
    }
    // Clips the request to the box, so the picture can be smaller than asked. With a box from 0 to
    // 1920, x = -100 and width 300 give x0 = 0 and x1 = 200.
    const std::int64_t x0 = std::max<std::int64_t>(area.x, left);
    const std::int64_t y0 = std::max<std::int64_t>(area.y, top);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{area.x} + area.width, right);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{area.y} + area.height, bottom);
    // An area of zero width or height also ends here. Gaps between monitors do not, as only the
    // bounding box counts.
    if (x1 <= x0 || y1 <= y0) return base::unexpected(std::string("the area lies outside the screen"));
    return paint({static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
                  static_cast<std::uint32_t>(y1 - y0)});
  }
  int area_grabs() const { return area_grabs_.load(); }
  std::optional<platform::ScreenRect> last_area() const {
    std::lock_guard lock(mutex_);
    return last_area_;
  }

  Answer<std::vector<platform::ScreenWindow>> windows() override {
    ++window_listings_;
    std::lock_guard lock(mutex_);
    if (window_error_) return base::unexpected(*window_error_);
    std::vector<platform::ScreenWindow> list;
    for (const Window& w : windows_) list.push_back({w.handle});
    return list;
  }
  Answer<std::string> window_title(platform::ScreenWindow w) override { return read(w, &Window::title); }
  Answer<platform::ScreenRect> window_rect(platform::ScreenWindow w) override { return read(w, &Window::rect); }
  Answer<bool> window_is_minimized(platform::ScreenWindow w) override { return read(w, &Window::minimized); }
  Answer<platform::RgbaImage> grab_window(platform::ScreenWindow w) override {
    std::lock_guard lock(mutex_);
    if (grab_error_) return base::unexpected(*grab_error_);
    const Window* window = find_window(w.handle);
    // A failing rect is reported as a missing window, and its own error text is dropped.
    if (!window || !window->rect) return base::unexpected(fmt::format("window {} is gone", w.handle));
    // Unlike grab_area, this does not clip to the monitors.
    return paint(*window->rect);
  }

  Answer<platform::ScreenPoint> pointer() override {
    std::lock_guard lock(mutex_);
    return pointer_;
  }
  // The point is ignored: the scripted answer holds for the whole desktop.
  Answer<platform::Rgb> pixel(platform::ScreenPoint) override {
    ++pixel_reads_;
    std::lock_guard lock(mutex_);
    return pixel_;
  }

 private:
  // The caller must hold mutex_, and the pointer is good only while it does, since set_monitors
  // replaces the vector.
  const Monitor* find(std::uint64_t handle) const {
    for (const Monitor& m : monitors_) {
      if (m.handle == handle) return &m;
    }
    return nullptr;
  }
  const Window* find_window(std::uint64_t handle) const {
    for (const Window& w : windows_) {
      if (w.handle == handle) return &w;
    }
    return nullptr;
  }
  template <class T>
  Answer<T> read(platform::ScreenMonitor m, Answer<T> Monitor::*member) {
    std::lock_guard lock(mutex_);
    const Monitor* monitor = find(m.handle);
    if (!monitor) return base::unexpected(fmt::format("monitor {} is gone", m.handle));
    return monitor->*member;
  }
  template <class T>
  Answer<T> read(platform::ScreenWindow w, Answer<T> Window::*member) {
    std::lock_guard lock(mutex_);
    const Window* window = find_window(w.handle);
    if (!window) return base::unexpected(fmt::format("window {} is gone", w.handle));
    return window->*member;
  }
  static platform::RgbaImage paint(platform::ScreenRect r) {
    // The buffer starts uninitialized, so the loops must write all four bytes of each pixel.
    platform::RgbaImage image = platform::RgbaImage::uninitialized(r.width, r.height);
    std::uint8_t* p = image.data();
    for (std::uint32_t j = 0; j < r.height; ++j) {
      for (std::uint32_t i = 0; i < r.width; ++i, p += 4) {
        // Coordinates are widened first, so a rectangle reaching past the 32-bit range does not
        // overflow.
        const platform::Rgb c = pattern(std::int64_t{r.x} + i, std::int64_t{r.y} + j);
        p[0] = c.red;
        p[1] = c.green;
        p[2] = c.blue;
        p[3] = 0xFF;
      }
    }
    return image;
  }

  // Mutable so that the const last_area() can lock it.
  mutable std::mutex mutex_;
  std::vector<Monitor> monitors_;
  std::optional<std::string> monitor_error_;
  std::vector<Window> windows_;
  std::optional<std::string> window_error_;
  std::optional<std::string> grab_error_;
  Answer<platform::ScreenPoint> pointer_ = platform::ScreenPoint{};
  Answer<platform::Rgb> pixel_ = platform::Rgb{};
  std::function<void()> listing_hook_;
  std::atomic<int> area_grabs_{0};
  std::optional<platform::ScreenRect> last_area_;
  std::atomic<int> monitor_listings_{0};
  std::atomic<int> window_listings_{0};
  std::atomic<int> pixel_reads_{0};
};

}  // namespace mq::fakes
