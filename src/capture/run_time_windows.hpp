// The editor and pin windows that captures open at run time, any number of
// each: "editor_<n>" and "pin_<n>", n from a process-wide counter per kind
// starting at 1 (labels are never reused within a run).
//
// - An editor window (1312 x 832 logical pixels, decorated, focused) shows
//   "/#/editor?id=n&path=...&width=&height=&x=&y=&monX=&monY=" and is
//   centred on the capture session's monitor (the monitor whose logical
//   origin is the session's), else on the primary one, else placed at
//   (100, 100).
// - A pin window (undecorated, transparent, on top, no taskbar entry) is
//   the image's size divided by the scale (the session's, else the primary
//   monitor's, else 1), at the monitor's origin plus (x, y) when both are
//   given, else centred on the session's monitor (else the primary one,
//   else 1920 x 1080 at the origin). Its page is "/#/pin?id=n&path=...
//   &width=&height=&x=&y=[&originalPath=...]". While the user resizes it,
//   its height follows the image's aspect ratio (the width wins; at least
//   75 physical pixels); a picture with no width or height has no ratio to
//   keep and gets a window of at least 1 x 1.
// - Path values are percent-encoded byte by byte: RFC 3986's unreserved
//   characters stay, everything else becomes "%XX" (upper-case hex).
//
// Log lines: targets mirabelquill_lib::capture::editor ("[Editor] ") and
// mirabelquill_lib::capture::pin ("[Pin] ").
//
// Thread-safety: every member may be called from any thread; the ratio map
// is locked for one insert, lookup or removal, never with the session lock
// or across a window operation.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "capture/environment.hpp"

namespace mq::capture {

std::string percent_encode(std::string_view text);

struct ImageWindowRequest {
  std::string image_path;
  std::uint32_t width = 0;  // the image, in pixels
  std::uint32_t height = 0;
  std::optional<std::int32_t> x;  // logical, relative to the capture's monitor
  std::optional<std::int32_t> y;
  std::optional<std::string> original_path;  // pins only
};

class RunTimeWindows {
 public:
  explicit RunTimeWindows(Environment& env) : env_(env) {}

  // The new window's label, or "Failed to create editor window: {}".
  base::Result<std::string, std::string> create_editor_window(const ImageWindowRequest& request);
  // The new window's label, or "Failed to create pin window: {}".
  base::Result<std::string, std::string> create_pin_window(const ImageWindowRequest& request);
  // "Pin window not found: {}" or "Failed to set always on top: {}".
  base::Result<void, std::string> set_pin_window_always_on_top(std::string_view label, bool on);
  // Both succeed for a label without a window; "Failed to close pin window:
  // {}", "Failed to close editor window: {}" when destroying fails.
  base::Result<void, std::string> close_pin_window(std::string_view label);
  base::Result<void, std::string> close_editor_window(std::string_view label);

  // A pin's size changed to width x height physical pixels: corrects the
  // height to the recorded ratio (the window's handler calls it).
  void on_pin_window_resized(const std::string& label, std::atomic<bool>& busy, int width, int height, int scale);

  std::optional<double> pin_aspect_ratio(std::string_view label) const;

 private:
  Environment& env_;
  std::atomic<std::uint32_t> editors_{0};
  std::atomic<std::uint32_t> pins_{0};
  mutable std::mutex ratios_mutex_;
  std::map<std::string, double, std::less<>> pin_aspect_ratios_;
};

}  // namespace mq::capture
