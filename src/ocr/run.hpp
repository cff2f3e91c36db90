// One recognition request: the language list, the settings, the engine the
// capture settings choose, and the one error text the front end shows.
//
// run_ocr, in order:
// 1. the languages (languages.hpp: request_languages);
// 2. the capture settings: a failure is "Failed to get capture config: "
//    and the DbError text; none stored means the defaults (provider "auto");
// 3. the settings record: a failure is "Failed to get config: " and the
//    DbError text. Both reads happen for every request, whatever the
//    provider;
// 4. the engine by `ocrProvider`:
//      auto, windows  the platform's recognizer (system.hpp) on the image
//      macOS          none: "macOS OCR is not available on this platform"
//      tesseract      the Tesseract program (tesseract.hpp), with the languages
//      paddle         the model pipeline (paddle/pipeline.hpp), with the
//                     settings' `paddleModelVersion` and the direction
//                     correction's second opinion (rollback below 0.8);
//                     its failure becomes "PaddleOCR recognition failed"
//    Only the Tesseract program receives the languages;
// 5. an engine's result is returned unchanged; its failure becomes
//    "OCR failed: " and the failure's outermost message with its nearest
//    cause after ": " (the model pipeline's "PaddleOCR recognition failed:
//    required models missing: <files>. Download them in ..."); the whole
//    chain goes to the log.
//
// Thread-safety: requests may run at once; they share nothing but the store
// handle, which is thread-safe. Each "paddle" request has its own engine.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "imaging/image.hpp"
#include "ocr/error.hpp"
#include "ocr/languages.hpp"
#include "ocr/paddle/pipeline.hpp"
#include "platform/process.hpp"
#include "records/ocr.hpp"

namespace mq::ocr {

// The three engines a request may run; tests put fakes in.
struct Engines {
  std::function<Result<records::OcrResult>(const imaging::Image&)> system;
  std::function<Result<records::OcrResult>(const imaging::Image&, const std::vector<OcrLanguage>&)> tesseract;
  paddle::PipelineFactory pipeline;
};

// The program's engines: libtesseract in-process, the Tesseract program
// through `launcher` (which must outlive them), the model pipeline.
Engines program_engines(platform::ProcessLauncher& launcher);

base::Result<records::OcrResult, std::string> run_ocr(db::Database& db, const imaging::Image& image,
                                                      const std::optional<std::vector<std::string>>& languages,
                                                      const Engines& engines);

}  // namespace mq::ocr
