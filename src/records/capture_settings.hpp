// The capture tools' settings, stored under "capture_config": colour picker,
// pinned images and the text-recognition engine.
//
// Every member of every record here has a reading fallback; a missing nested
// record takes its whole default, a present one its own members' fallbacks.
// So a default-constructed CaptureConfig is also the record the store returns
// when none is stored.
//
// Thread-safety: plain values.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "records/command_args.hpp"
#include "records/kit.hpp"

namespace mq::records {

enum class ColorFormat { Hex, Rgb, Hsl, Oklch };
constexpr std::array<std::string_view, 4> json_spellings(ColorFormat) { return {"hex", "rgb", "hsl", "oklch"}; }

// "auto" leaves the choice to the recogniser. Note the spelling "macOS".
enum class OcrProviderType { Auto, MacOs, Windows, Tesseract, Paddle };
constexpr std::array<std::string_view, 5> json_spellings(OcrProviderType) {
  return {"auto", "macOS", "windows", "tesseract", "paddle"};
}

// Read by the front end only.
struct ColorPickerConfig {
  ColorFormat default_format = ColorFormat::Hex;  // the notation offered first

  static const RecordDef& json_def();
  friend bool operator==(const ColorPickerConfig&, const ColorPickerConfig&) = default;
};

// Pinned image windows; read by the front end only.
struct PinConfig {
  bool always_on_top = true;
  bool show_toolbar_on_hover = true;

  static const RecordDef& json_def();
  friend bool operator==(const PinConfig&, const PinConfig&) = default;
};

struct CaptureConfig {
  ColorPickerConfig color_picker;
  PinConfig pin;
  OcrProviderType ocr_provider = OcrProviderType::Auto;  // engine for captured images

  // The argument `config` of set_capture_config.
  static base::Result<CaptureConfig, std::string> from_command_arg(const CommandArgs& args);

  static const RecordDef& json_def();
  friend bool operator==(const CaptureConfig&, const CaptureConfig&) = default;
};

}  // namespace mq::records
