// The capture settings: nested records that fall back whole or member by
// member, and the exact spellings of the enumerations.
#include "records/capture_settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace mq::records {
namespace {

template <class T>
std::string reread(std::string_view text) {
  auto r = read_json<T>(text);
  return r ? "ok: " + write_json(*r) : r.error().message();
}

const std::string kDefault =
    R"({"colorPicker":{"defaultFormat":"hex"},"pin":{"alwaysOnTop":true,"showToolbarOnHover":true},)"
    R"("ocrProvider":"auto"})";

TEST(CaptureConfigTest, DefaultsAndFallbacks) {
  EXPECT_EQ(write_json(CaptureConfig{}), kDefault);
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "ok: " + kDefault},
      {"[]", "ok: " + kDefault},
      {R"({"pin":{"alwaysOnTop":false}})",
       R"(ok: {"colorPicker":{"defaultFormat":"hex"},"pin":{"alwaysOnTop":false,"showToolbarOnHover":true},)"
       R"("ocrProvider":"auto"})"},
      {R"([["oklch"],[],"macOS"])",
       R"(ok: {"colorPicker":{"defaultFormat":"oklch"},"pin":{"alwaysOnTop":true,"showToolbarOnHover":true},)"
       R"("ocrProvider":"macOS"})"},
      {R"({"ocrProvider":{"tesseract":null},"colorPicker":{}})",
       R"(ok: {"colorPicker":{"defaultFormat":"hex"},"pin":{"alwaysOnTop":true,"showToolbarOnHover":true},)"
       R"("ocrProvider":"tesseract"})"},
      {R"({"ocrProvider":"macos"})",
       "unknown variant `macos`, expected one of `auto`, `macOS`, `windows`, `tesseract`, `paddle`"},
      {R"({"ocrProvider":"MacOS"})",
       "unknown variant `MacOS`, expected one of `auto`, `macOS`, `windows`, `tesseract`, `paddle`"},
      {R"({"ocrProvider":"Windows"})",
       "unknown variant `Windows`, expected one of `auto`, `macOS`, `windows`, `tesseract`, `paddle`"},
      {R"({"colorPicker":{"defaultFormat":"HEX"}})",
       "unknown variant `HEX`, expected one of `hex`, `rgb`, `hsl`, `oklch`"},
      {R"({"pin":null})", "invalid type: null, expected struct PinConfig"},
      {R"({"ocrProvider":null})", "expected value"},
      {R"({"pin":{"showToolbarOnHover":1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"colorPicker":["rgb","hsl"]})", "trailing characters"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(reread<CaptureConfig>(in), out) << in;
}

TEST(CaptureConfigTest, CommandArgument) {
  const auto read = CaptureConfig::from_command_arg(
      CommandArgs(*read_json<Value>(R"({"config":{"ocrProvider":"paddle","pin":[false,false]}})")));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->ocr_provider, OcrProviderType::Paddle);
  EXPECT_EQ(read->pin, (PinConfig{false, false}));
  EXPECT_EQ(read->color_picker.default_format, ColorFormat::Hex);
  EXPECT_EQ(
      CaptureConfig::from_command_arg(CommandArgs(*read_json<Value>(R"({"config":{"ocrProvider":null}})"))).error(),
      "invalid args `config` for command `set_capture_config`: invalid type: null, expected string or map");
}

}  // namespace
}  // namespace mq::records
