// The model pipeline's files: where they live, which make up each version,
// and whether they are there.
//
// The models folder is <application data>/models/RapidOCR, fixed (the
// `modelsDir` setting is not consulted). A model's path is
// <models folder>/onnx/PP-OCRv5/<kind>/<file name>:
//
//   version  det                            cls                                   rec
//   server   ch_PP-OCRv5_server_det.onnx    ch_ppocr_mobile_v2.0_cls_infer.onnx   ch_PP-OCRv5_rec_server_infer.onnx
//   mobile   ch_PP-OCRv5_mobile_det.onnx    ch_ppocr_mobile_v2.0_cls_infer.onnx   ch_PP-OCRv5_rec_mobile_infer.onnx
//
// det and rec are required; without cls the pipeline runs without direction
// correction. A file counts as present when something is at its path, or
// when a file of its name (compared byte for byte) lies anywhere under the
// models folder. The search never follows a linked folder, so a link back up
// the tree cannot loop, and a folder that cannot be listed holds nothing.
//
// Log lines go to mirabelquill_lib::ocr::model_download.
//
// Thread-safety: free functions over the file system; safe from any thread.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "ocr/error.hpp"
#include "paths/paths.hpp"
#include "records/settings.hpp"

namespace mq::ocr::models {

enum class ModelKind { Det, Cls, Rec };
// "det", "cls", "rec": also the sub-folder names.
std::string_view kind_name(ModelKind kind);

struct ModelFile {
  std::string model;      // the repository on the model hub: "RapidAI/RapidOCR"
  std::string file_name;  // "ch_PP-OCRv5_server_det.onnx"
  ModelKind kind;

  friend bool operator==(const ModelFile&, const ModelFile&) = default;
};

// det, cls, rec, in that order.
std::array<ModelFile, 3> model_files(records::PaddleModelVersion version);

std::filesystem::path model_path(const ModelFile& file, const std::filesystem::path& models_dir);

// The models folder, made with its parents. Fails with "Failed to get app
// data directory", or "Failed to create models directory" with the system's
// error beneath it.
Result<std::filesystem::path> get_models_dir(const paths::KnownFolders& folders = paths::known_folders());

bool model_exists(const ModelFile& file, const std::filesystem::path& models_dir);

// Whether a file named `name` lies anywhere under `folder` (depth first, the
// first match ends the search; names that are not UTF-8 never match).
bool find_file(const std::filesystem::path& folder, std::string_view name);

// Logs which files of `version` are present and returns whether det and rec
// both are.
bool report_models(const std::filesystem::path& models_dir, records::PaddleModelVersion version);

}  // namespace mq::ocr::models
