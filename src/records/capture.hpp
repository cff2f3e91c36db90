// Records of the screen-capture commands: their arguments (read from command
// arguments by the value reader) and their results (written as the command's
// compact JSON result). None is stored.
//
// Members are snake_case, except those of BackgroundConfig and CustomGradient,
// which are camelCase. No member has a reading fallback: each is required or
// optional.
//
// BackgroundConfig's compact text names the thumbnail file it maps to (the
// file is named after the text's hash), so its bytes must never vary: all six
// members are written every time in declared order, absent ones as null.
//
// Region, RecordingConfig, ScrollCaptureConfig and MonitorInfo have a log form for log lines:
//   Region { x: 0, y: 0, width: 640, height: 480 }
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/kit.hpp"

namespace mq::records {

// A rectangle; its pixel space is the reading command's (the capture page's
// logical pixels, or the desktop's physical pixels).
struct Region {
  std::int32_t x = 0;  // negative left of or above the primary monitor
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  static const RecordDef& json_def();
  std::string debug_string() const;
  friend bool operator==(const Region&, const Region&) = default;
};

// The argument of a GIF recording. `fps` and `quality` are clamped by the
// recorder, not here; `show_cursor` is required but unused.
struct RecordingConfig {
  Region region;
  std::uint32_t fps = 0;
  std::uint32_t quality = 0;
  bool show_cursor = false;

  static const RecordDef& json_def();
  std::string debug_string() const;
  friend bool operator==(const RecordingConfig&, const RecordingConfig&) = default;
};

// The argument of a scrolling capture. `scroll_amount` is required but the
// capture scrolls by a fixed step; the capture bounds the other two.
struct ScrollCaptureConfig {
  Region region;
  std::int32_t scroll_amount = 0;
  std::uint32_t scroll_delay = 0;  // milliseconds after each scroll
  std::uint32_t max_scrolls = 0;   // frames at most

  static const RecordDef& json_def();
  std::string debug_string() const;
  friend bool operator==(const ScrollCaptureConfig&, const ScrollCaptureConfig&) = default;
};

// One monitor, in the desktop's physical pixels.
struct MonitorInfo {
  std::uint32_t id = 0;
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale_factor = 0;  // physical pixels per logical pixel
  bool is_primary = false;

  static const RecordDef& json_def();
  std::string debug_string() const;
  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

// One capturable window, in the capture page's logical pixels measured from
// the captured screen's top-left corner.
struct WindowInfo {
  std::uint32_t id = 0;
  std::string title;
  std::string app_name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool is_minimized = false;

  static const RecordDef& json_def();
  friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

// A saved capture.
struct CaptureResult {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string path;

  static const RecordDef& json_def();
  friend bool operator==(const CaptureResult&, const CaptureResult&) = default;
};

// A finished GIF recording.
struct RecordingResult {
  std::string path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t frame_count = 0;
  float duration = 0;  // seconds, paused time excluded
  std::uint64_t file_size = 0;

  static const RecordDef& json_def();
  friend bool operator==(const RecordingResult&, const RecordingResult&) = default;
};

// The state of the GIF recording.
struct RecordingStatus {
  bool is_recording = false;
  bool is_paused = false;
  std::uint32_t frame_count = 0;
  float duration = 0;  // seconds so far, all paused time excluded

  static const RecordDef& json_def();
  friend bool operator==(const RecordingStatus&, const RecordingStatus&) = default;
};

// A two-colour gradient in the CSS linear-gradient sense.
struct CustomGradient {
  bool enabled = false;
  std::string color1;  // #rrggbb
  std::string color2;
  double angle = 0;  // degrees

  static const RecordDef& json_def();
  friend bool operator==(const CustomGradient&, const CustomGradient&) = default;
};

// The background a thumbnail is drawn from, as the front end describes it.
struct BackgroundConfig {
  std::optional<std::string> preset_id;
  std::optional<std::string> preset_type;
  std::optional<std::string> preset_value;
  std::optional<std::string> custom_color;
  std::optional<CustomGradient> custom_gradient;
  std::optional<std::string> custom_image_url;

  static const RecordDef& json_def();
  friend bool operator==(const BackgroundConfig&, const BackgroundConfig&) = default;
};

}  // namespace mq::records
