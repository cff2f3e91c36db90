// The text-recognition commands: reading the text of an image, and the
// models folder of the model pipeline.
//
//   extract_text_from_image  db {base64, languages?: [string]}  -> OcrResult
//   extract_text_from_file   db {path, languages?: [string]}    -> OcrResult
//   get_ocr_models_dir       {}                                  -> the models folder
//   open_ocr_models_dir      {}                                  -> null; the folder in the file manager
//   download_ocr_models      db {}                               -> "Models downloaded successfully"
//
// extract_text_from_image takes bare Base64 of the standard alphabet, "="
// padding required (a "data:" URL prefix is not removed: the pages strip it).
// Bad Base64 is "Failed to decode base64: " and the decoder's text; bytes of
// no image format this program reads, or an image that does not decode, are
// "Failed to load image: " and the decoder's text. extract_text_from_file
// chooses the decoder by the file name's extension alone; a missing or
// unreadable file, an unknown extension or a decoding failure is "Failed to
// open image: " and the reason. Both then run ocr::run_ocr (ocr/run.hpp),
// whose result or error text they answer unchanged.
//
// get_ocr_models_dir makes the folder (ocr/models.hpp) and answers its path;
// failing, "Failed to get models directory: " and the outermost message.
// open_ocr_models_dir does the same, makes the folder again should it have
// gone meanwhile ("Failed to create models directory: " and the system's
// text), and starts the file manager on it without waiting ("Failed to
// execute explorer: " and the reason, the text the settings page knows).
//
// download_ocr_models gets the folder ("Failed to get models directory: "),
// reads the settings' model version ("Failed to get config: " and the
// DbError text) and downloads what is missing (ocr/model_download.hpp;
// "Failed to download models: " and the outermost message). It answers the
// same text when nothing had to be downloaded; it reports no progress.
//
// Thread-safety: the recognition and download commands run on the runtime's
// workers, may run at once and block their worker until they end (a second
// download waits for the first); the folder commands run on the main
// thread.
#pragma once

#include "commands/command.hpp"
#include "db/database.hpp"
#include "ocr/model_download.hpp"
#include "ocr/run.hpp"
#include "paths/paths.hpp"
#include "platform/desktop.hpp"
#include "records/command_args.hpp"

namespace mq::commands {

// What the text-recognition rows use.
struct OcrServices {
  ocr::Engines engines;
  platform::FileManager& file_manager;
  ocr::models::DownloadSettings download = {};
};

CommandResult extract_text_from_image(db::Database& db, const ocr::Engines& engines,
                                      const records::CommandArgs& args);
CommandResult extract_text_from_file(db::Database& db, const ocr::Engines& engines, const records::CommandArgs& args);
CommandResult get_ocr_models_dir(const records::CommandArgs& args,
                                 const paths::KnownFolders& folders = paths::known_folders());
CommandResult open_ocr_models_dir(platform::FileManager& file_manager, const records::CommandArgs& args,
                                  const paths::KnownFolders& folders = paths::known_folders());
CommandResult download_ocr_models(db::Database& db, const ocr::models::DownloadSettings& settings,
                                  const records::CommandArgs& args,
                                  const paths::KnownFolders& folders = paths::known_folders());

}  // namespace mq::commands
