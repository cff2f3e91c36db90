/*
 * Binds the members of the capture settings to camelCase JSON keys. CaptureConfig's definition
 * nests the other two records, and its from_command_arg reads a whole CaptureConfig out of a
 * command's arguments.
 */
#include "records/capture_settings.hpp"

namespace mq::records {

const RecordDef& ColorPickerConfig::json_def() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid; C++ runs this initialisation once even when threads race.
  static const RecordDef def = RecordDef::of<ColorPickerConfig>("ColorPickerConfig", {
      fallback<&ColorPickerConfig::default_format>("defaultFormat"),
  });
  return def;
}

const RecordDef& PinConfig::json_def() {
  static const RecordDef def = RecordDef::of<PinConfig>("PinConfig", {
      fallback<&PinConfig::always_on_top>("alwaysOnTop"),
      fallback<&PinConfig::show_toolbar_on_hover>("showToolbarOnHover"),
  });
  return def;
}

base::Result<CaptureConfig, std::string> CaptureConfig::from_command_arg(const CommandArgs& args) {
  return arg<CaptureConfig>(args, "set_capture_config", "config");
}

const RecordDef& CaptureConfig::json_def() {
  static const RecordDef def = RecordDef::of<CaptureConfig>("CaptureConfig", {
      fallback<&CaptureConfig::color_picker>("colorPicker"),
      fallback<&CaptureConfig::pin>("pin"),
      fallback<&CaptureConfig::ocr_provider>("ocrProvider"),
  });
  return def;
}

}  // namespace mq::records
