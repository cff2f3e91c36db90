/*
 * Carries one recognition request from the stored settings to a result or a single error string.
 * run_ocr reads both settings records, picks an entry of the Engines table by provider and
 * flattens a failure for the front end; run_pipeline makes and runs a fresh model engine when that
 * provider is chosen. program_engines fills the table with callables, so no engine does work until
 * a request calls it.
 */
#include "ocr/run.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "ocr/system.hpp"
#include "ocr/tesseract.hpp"
#include "records/capture_settings.hpp"

namespace mq::ocr {
namespace {

constexpr const char* kTarget = "mirabelquill_lib::capture::ocr";
// The same target as the engine's own log lines, so a request's start and its loading steps appear
// together.
constexpr const char* kPaddleTarget = "mirabelquill_lib::ocr::paddle::paddle_wrapper";

Result<records::OcrResult> run_pipeline(const paddle::PipelineFactory& make, const imaging::Image& image,
                                        records::PaddleModelVersion version) {
  MQ_INFO(kPaddleTarget, "[PaddleOCR] Starting OCR recognition");
  std::unique_ptr<paddle::PipelineEngine> engine = make();
  MQ_INFO(kPaddleTarget, "[PaddleOCR] Engine created, initializing models");
  // A line the direction step turned but then reads poorly is read again
  // unturned: the classifier turns upright lines often enough on a crop
  // squeezed to 192 × 48 that, without the second opinion, they vanish.
  auto result = engine->recognize(image, true, 0.8f, version);
  // This context becomes the outermost message and the engine's own error its nearest cause;
  // run_ocr prints exactly those two.
  if (!result) return base::unexpected(std::move(result).error().context("PaddleOCR recognition failed"));
  return result;
}

}  // namespace

Engines program_engines(platform::ProcessLauncher& launcher) {
  return {
      .system = [](const imaging::Image& image) { return system::recognize_text(image); },
      .tesseract = [&launcher](const imaging::Image& image,
                               const std::vector<OcrLanguage>& languages) {
        return tesseract::recognize_text(launcher, image, languages);
      },
      .pipeline = paddle::model_pipeline,
  };
}

base::Result<records::OcrResult, std::string> run_ocr(db::Database& db, const imaging::Image& image,
                                                      const std::optional<std::vector<std::string>>& languages,
                                                      const Engines& engines) {
  const std::vector<OcrLanguage> wanted = request_languages(languages);
  auto capture = db.get_capture_config();
  if (!capture) return base::unexpected(fmt::format("Failed to get capture config: {}", capture.error().to_string()));
  auto config = db.get_config();
  if (!config) return base::unexpected(fmt::format("Failed to get config: {}", config.error().to_string()));

  // Returning from a lambda gives the engines' failures one common exit, where they are logged and
  // flattened below.
  const auto run_engine = [&]() -> Result<records::OcrResult> {
    switch (capture->ocr_provider) {
      case records::OcrProviderType::Auto:
      case records::OcrProviderType::Windows: return engines.system(image);
      case records::OcrProviderType::MacOs: return fail("macOS OCR is not available on this platform");
      case records::OcrProviderType::Tesseract: return engines.tesseract(image, wanted);
      case records::OcrProviderType::Paddle:
        return run_pipeline(engines.pipeline, image, config->ocr_model_config.paddle_model_version);
    }
    // Reached only by a value that none of the cases names, since each case returns.
    return fail("unknown recognition provider");
  };
  auto result = run_engine();
  if (!result) {
    MQ_WARN(kTarget, "[Command] OCR failed: {}", result.error().chain());
    const auto causes = result.error().causes();
    // Without a cause the message stands alone: "OCR failed: macOS OCR is not available on this
    // platform".
    if (causes.empty()) return base::unexpected(fmt::format("OCR failed: {}", result.error().message()));
    return base::unexpected(fmt::format("OCR failed: {}: {}", result.error().message(), causes.front()));
  }
  return std::move(result).value();
}

}  // namespace mq::ocr
