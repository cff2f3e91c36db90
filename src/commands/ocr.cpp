/*
 * Reads text from images and looks after the folder of recognition models. The two extraction
 * commands obtain an image in different ways and meet in recognized, while the three folder
 * commands all start from get_models_dir. Each step returns early on failure with its own prefix,
 * so a later step can rely on the earlier ones having succeeded.
 */
#include "commands/ocr.hpp"

#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "imaging/decode.hpp"
#include "ocr/models.hpp"
#include "text/unicode.hpp"
#include "vellum/error.hpp"

namespace mq::commands {
namespace {

using records::arg;
using records::CommandArgs;
using records::optional_arg;

// The shared end of both extraction commands. The error is already a finished text, so it is moved
// out without a prefix.
CommandResult recognized(db::Database& db, const imaging::Image& image,
                         const std::optional<std::vector<std::string>>& languages, const ocr::Engines& engines) {
  auto result = ocr::run_ocr(db, image, languages, engines);
  if (!result) return base::unexpected(std::move(result).error());
  return records::write_json(*result);
}

}  // namespace

CommandResult extract_text_from_image(db::Database& db, const ocr::Engines& engines, const CommandArgs& args) {
  constexpr std::string_view kCommand = "extract_text_from_image";
  MQ_TRY(auto base64, arg<std::string>(args, kCommand, "base64"));
  // Leaving the languages out is no error: the empty optional travels through recognized to
  // run_ocr.
  MQ_TRY(auto languages, optional_arg<std::vector<std::string>>(args, kCommand, "languages"));
  auto bytes = base::decode_base64(base64);
  if (!bytes) return base::unexpected(fmt::format("Failed to decode base64: {}", bytes.error()));
  auto image = imaging::decode_image(*bytes);
  if (!image) return base::unexpected(fmt::format("Failed to load image: {}", image.error()));
  return recognized(db, *image, languages, engines);
}

CommandResult extract_text_from_file(db::Database& db, const ocr::Engines& engines, const CommandArgs& args) {
  constexpr std::string_view kCommand = "extract_text_from_file";
  MQ_TRY(auto path, arg<std::string>(args, kCommand, "path"));
  MQ_TRY(auto languages, optional_arg<std::vector<std::string>>(args, kCommand, "languages"));
  // Reading and decoding happen in one call, so both kinds of failure come back under the one
  // prefix below.
  auto image = imaging::decode_image_file(path);
  if (!image) return base::unexpected(fmt::format("Failed to open image: {}", image.error()));
  return recognized(db, *image, languages, engines);
}

CommandResult get_ocr_models_dir(const CommandArgs&, const paths::KnownFolders& folders) {
  auto dir = ocr::models::get_models_dir(folders);
  if (!dir) return base::unexpected(fmt::format("Failed to get models directory: {}", dir.error().message()));
  return records::write_json(paths::path_text(*dir));
}

CommandResult open_ocr_models_dir(platform::FileManager& file_manager, const CommandArgs&,
                                  const paths::KnownFolders& folders) {
  auto dir = ocr::models::get_models_dir(folders);
  if (!dir) return base::unexpected(fmt::format("Failed to get models directory: {}", dir.error().message()));
  std::error_code error;
  // The error_code overload does not throw. If the check itself fails it returns false, and the
  // folder is then created as if absent; create_directories sets the code anew, so an error left
  // by the check is not mistaken for its own.
  if (!std::filesystem::exists(*dir, error)) {
    std::filesystem::create_directories(*dir, error);
    if (error) {
      return base::unexpected(fmt::format("Failed to create models directory: {}",
                                          vellum::IoError::from_errno(error.value()).to_string()));
    }
  }
  // The folder has to exist by now, as the file manager is asked to show it.
  if (auto opened = file_manager.open_folder(*dir); !opened) {
    return base::unexpected(fmt::format("Failed to execute explorer: {}", opened.error()));
  }
  return std::string("null");
}

CommandResult download_ocr_models(db::Database& db, const ocr::models::DownloadSettings& settings,
                                  const CommandArgs&, const paths::KnownFolders& folders) {
  auto dir = ocr::models::get_models_dir(folders);
  if (!dir) return base::unexpected(fmt::format("Failed to get models directory: {}", dir.error().message()));
  // The configured model version decides what is downloaded, so unreadable settings end the
  // command before any download starts.
  auto config = db.get_config();
  if (!config) return base::unexpected(fmt::format("Failed to get config: {}", config.error().to_string()));
  auto downloaded =
      ocr::models::download_models(*dir, config->ocr_model_config.paddle_model_version, settings);
  if (!downloaded) return base::unexpected(fmt::format("Failed to download models: {}", downloaded.error().message()));
  // write_json adds the quotes that make this a JSON string; the bare "null" returned above is
  // already valid JSON and needs none.
  return records::write_json(std::string("Models downloaded successfully"));
}

}  // namespace mq::commands
