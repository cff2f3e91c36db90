// Downloading the model pipeline's files from the model hub into the models
// folder (models.hpp).
//
// download_models, for the version's det, cls and rec in that order:
// nothing when the report (models.hpp) finds det and rec present already;
// else download_model for each, a cls failure logged and passed over, a det
// or rec failure ending the run ("Failed to download required model {name}:
// {step's text}"); then the report again ("Required models are still
// missing after download" when it fails). One run at a time in this
// process: a second waits for the first, then usually finds the files.
//
// download_model, each step's failure its own text (the cause beneath it
// goes to the log, never into the text):
//  1. the file name holds no "..", "/" or "\"; the kind is det, cls or rec;
//     its path stays inside the models folder;
//  2. a file already at the model path is the result, untouched;
//  3. the parent folder is made; the model id holds only letters and digits
//     of any script, "-", "/" and "_";
//  4. GET <hub>/<model>/resolve/master/onnx/PP-OCRv5/<kind>/<file name> with
//     the hub's User-Agent, HTTPS only (redirects to any HTTPS host), one
//     limit for the whole request (600 s);
//  5. a status outside 200-299 is "Download failed with status: 404 Not
//     Found" (our own reason phrases); a Content-Type naming JSON or text is
//     refused with the first 200 characters of the body;
//  6. the body goes straight into a temporary file beside the model path
//     (".mq-partial-XXXXXX", a name no model search matches); fewer than
//     1000 bytes are refused, and so is a body the runtime cannot build a
//     session from ("Downloaded file is not a valid model: {}": an error
//     page sent as a binary file would otherwise count as the model for
//     good); the file is synced, renamed over the model
//     path and the folder synced. A failure at any point removes the
//     temporary file, so a model path only ever holds a whole file;
//     temporary files left by a crash are removed by the next download into
//     that folder.
//
// Log lines go to mirabelquill_lib::ocr::model_download.
//
// Thread-safety: download_models serialises itself with a process-wide
// lock; download_model alone is for one caller at a time per folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/error.hpp"
#include "ocr/models.hpp"
#include "records/settings.hpp"

namespace mq::ocr::models {

// The build's hub (MQ_OCR_MODEL_HUB): an HTTPS origin without a path.
std::string_view default_model_hub();

struct DownloadSettings {
  std::string hub = std::string(default_model_hub());  // "https://host"
  std::chrono::milliseconds timeout = std::chrono::seconds(600);
  bool loopback_http = false;  // tests: plain HTTP to a loopback hub
  // Writes one piece of a body to the temporary file; false with errno set
  // on failure. Tests make it fail part-way.
  std::function<bool(int fd, std::string_view piece)> write_piece{};
  // Checks a whole body before it is published; empty: ONNX Runtime must
  // build a session from it. Tests that cannot run the runtime replace it.
  std::function<Result<void>(std::string_view body)> check_model{};
};

inline constexpr std::string_view kUserAgent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36";

// The files of `version` present or downloaded, at their model paths.
Result<std::vector<std::filesystem::path>> download_models(const std::filesystem::path& models_dir,
                                                           records::PaddleModelVersion version,
                                                           const DownloadSettings& settings = {});

Result<std::filesystem::path> download_model(const std::filesystem::path& models_dir, const ModelFile& file,
                                             const DownloadSettings& settings = {});

}  // namespace mq::ocr::models
