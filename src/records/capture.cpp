#include "records/capture.hpp"

#include <fmt/format.h>

#include <cmath>

#include "vellum/error.hpp"

namespace mq::records {
namespace {

// A number as log lines show it: the writer's shortest form, and the names
// of the values JSON has no number for.
std::string debug_number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return format_number(v);
}

}  // namespace

const RecordDef& Region::json_def() {
  static const RecordDef def = RecordDef::of<Region>("Region", {
      required<&Region::x>("x"),
      required<&Region::y>("y"),
      required<&Region::width>("width"),
      required<&Region::height>("height"),
  });
  return def;
}

std::string Region::debug_string() const {
  return fmt::format("Region {{ x: {}, y: {}, width: {}, height: {} }}", x, y, width, height);
}

const RecordDef& RecordingConfig::json_def() {
  static const RecordDef def = RecordDef::of<RecordingConfig>("RecordingConfig", {
      required<&RecordingConfig::region>("region"),
      required<&RecordingConfig::fps>("fps"),
      required<&RecordingConfig::quality>("quality"),
      required<&RecordingConfig::show_cursor>("show_cursor"),
  });
  return def;
}

std::string ScrollCaptureConfig::debug_string() const {
  return fmt::format("ScrollCaptureConfig {{ region: {}, scroll_amount: {}, scroll_delay: {}, max_scrolls: {} }}",
                     region.debug_string(), scroll_amount, scroll_delay, max_scrolls);
}

std::string RecordingConfig::debug_string() const {
  return fmt::format("RecordingConfig {{ region: {}, fps: {}, quality: {}, show_cursor: {} }}",
                     region.debug_string(), fps, quality, show_cursor);
}

const RecordDef& ScrollCaptureConfig::json_def() {
  static const RecordDef def = RecordDef::of<ScrollCaptureConfig>("ScrollCaptureConfig", {
      required<&ScrollCaptureConfig::region>("region"),
      required<&ScrollCaptureConfig::scroll_amount>("scroll_amount"),
      required<&ScrollCaptureConfig::scroll_delay>("scroll_delay"),
      required<&ScrollCaptureConfig::max_scrolls>("max_scrolls"),
  });
  return def;
}

const RecordDef& MonitorInfo::json_def() {
  static const RecordDef def = RecordDef::of<MonitorInfo>("MonitorInfo", {
      required<&MonitorInfo::id>("id"),
      required<&MonitorInfo::name>("name"),
      required<&MonitorInfo::x>("x"),
      required<&MonitorInfo::y>("y"),
      required<&MonitorInfo::width>("width"),
      required<&MonitorInfo::height>("height"),
      required<&MonitorInfo::scale_factor>("scale_factor"),
      required<&MonitorInfo::is_primary>("is_primary"),
  });
  return def;
}

std::string MonitorInfo::debug_string() const {
  return fmt::format(
      "MonitorInfo {{ id: {}, name: {}, x: {}, y: {}, width: {}, height: {}, scale_factor: {}, is_primary: {} }}", id,
      vellum::debug_quote(name), x, y, width, height, debug_number(scale_factor), is_primary);
}

const RecordDef& WindowInfo::json_def() {
  static const RecordDef def = RecordDef::of<WindowInfo>("WindowInfo", {
      required<&WindowInfo::id>("id"),
      required<&WindowInfo::title>("title"),
      required<&WindowInfo::app_name>("app_name"),
      required<&WindowInfo::x>("x"),
      required<&WindowInfo::y>("y"),
      required<&WindowInfo::width>("width"),
      required<&WindowInfo::height>("height"),
      required<&WindowInfo::is_minimized>("is_minimized"),
  });
  return def;
}

const RecordDef& CaptureResult::json_def() {
  static const RecordDef def = RecordDef::of<CaptureResult>("CaptureResult", {
      required<&CaptureResult::width>("width"),
      required<&CaptureResult::height>("height"),
      required<&CaptureResult::path>("path"),
  });
  return def;
}

const RecordDef& RecordingResult::json_def() {
  static const RecordDef def = RecordDef::of<RecordingResult>("RecordingResult", {
      required<&RecordingResult::path>("path"),
      required<&RecordingResult::width>("width"),
      required<&RecordingResult::height>("height"),
      required<&RecordingResult::frame_count>("frame_count"),
      required<&RecordingResult::duration>("duration"),
      required<&RecordingResult::file_size>("file_size"),
  });
  return def;
}

const RecordDef& RecordingStatus::json_def() {
  static const RecordDef def = RecordDef::of<RecordingStatus>("RecordingStatus", {
      required<&RecordingStatus::is_recording>("is_recording"),
      required<&RecordingStatus::is_paused>("is_paused"),
      required<&RecordingStatus::frame_count>("frame_count"),
      required<&RecordingStatus::duration>("duration"),
  });
  return def;
}

const RecordDef& CustomGradient::json_def() {
  static const RecordDef def = RecordDef::of<CustomGradient>("CustomGradient", {
      required<&CustomGradient::enabled>("enabled"),
      required<&CustomGradient::color1>("color1"),
      required<&CustomGradient::color2>("color2"),
      required<&CustomGradient::angle>("angle"),
  });
  return def;
}

const RecordDef& BackgroundConfig::json_def() {
  static const RecordDef def = RecordDef::of<BackgroundConfig>("BackgroundConfig", {
      optional<&BackgroundConfig::preset_id>("presetId"),
      optional<&BackgroundConfig::preset_type>("presetType"),
      optional<&BackgroundConfig::preset_value>("presetValue"),
      optional<&BackgroundConfig::custom_color>("customColor"),
      optional<&BackgroundConfig::custom_gradient>("customGradient"),
      optional<&BackgroundConfig::custom_image_url>("customImageUrl"),
  });
  return def;
}

}  // namespace mq::records
