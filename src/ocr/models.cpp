/*
 * Works out where the recognition models belong on disk and whether those a version needs are
 * present. model_files names the three files, model_path places them, and model_exists tries that
 * place before searching the whole models folder. report_models combines these into log lines and
 * a verdict. Nothing is cached, so an answer holds only for the moment of the call.
 */
#include "ocr/models.hpp"

#include <vector>

#include "base/log.hpp"
#include "text/unicode.hpp"
#include "vellum/error.hpp"

namespace mq::ocr::models {
namespace {

constexpr const char* kTarget = "mirabelquill_lib::ocr::model_download";
constexpr const char* kRepository = "RapidAI/RapidOCR";

// The size of the file at `path`, or none.
std::optional<std::uintmax_t> size_at(const std::filesystem::path& path) {
  // With an error_code the call reports a missing file or a folder as an error instead of
  // throwing, and report_models then leaves the size line out.
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return size;
}

bool exists_at(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

std::string_view kind_name(ModelKind kind) {
  switch (kind) {
    case ModelKind::Det: return "det";
    case ModelKind::Cls: return "cls";
    case ModelKind::Rec: return "rec";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  // download_model refuses the empty name.
  return "";
}

std::array<ModelFile, 3> model_files(records::PaddleModelVersion version) {
  // Only det and rec depend on this; both versions share one cls file. The order of the result
  // matters, since report_models picks the files by index.
  const bool server = version == records::PaddleModelVersion::Server;
  return {{
      {kRepository, server ? "ch_PP-OCRv5_server_det.onnx" : "ch_PP-OCRv5_mobile_det.onnx", ModelKind::Det},
      {kRepository, "ch_ppocr_mobile_v2.0_cls_infer.onnx", ModelKind::Cls},
      {kRepository, server ? "ch_PP-OCRv5_rec_server_infer.onnx" : "ch_PP-OCRv5_rec_mobile_infer.onnx",
       ModelKind::Rec},
  }};
}

std::filesystem::path model_path(const ModelFile& file, const std::filesystem::path& models_dir) {
  return models_dir / "onnx" / "PP-OCRv5" / kind_name(file.kind) / file.file_name;
}

Result<std::filesystem::path> get_models_dir(const paths::KnownFolders& folders) {
  const auto data = paths::get_app_data_dir(folders);
  if (!data) return fail("Failed to get app data directory");
  std::filesystem::path dir = *data / "models" / "RapidOCR";
  std::error_code error;
  // A folder that is already there is no error, so calling this repeatedly does no harm.
  std::filesystem::create_directories(dir, error);
  if (error) {
    return base::unexpected(
        Error(vellum::IoError::from_errno(error.value()).to_string()).context("Failed to create models directory"));
  }
  return dir;
}

bool model_exists(const ModelFile& file, const std::filesystem::path& models_dir) {
  // The single lookup comes first because it is cheap; the tree is walked only when nothing is at
  // the model path.
  return exists_at(model_path(file, models_dir)) || find_file(models_dir, file.file_name);
}

bool find_file(const std::filesystem::path& folder, std::string_view name) {
  // Our own stack, not recursion: a deep tree cannot exhaust the thread's.
  std::vector<std::filesystem::path> pending{folder};
  while (!pending.empty()) {
    const std::filesystem::path dir = std::move(pending.back());
    pending.pop_back();
    std::error_code error;
    std::filesystem::directory_iterator it(dir, error);
    // An error ends the listing of this folder only. Folders still in pending are searched
    // afterwards, so one unreadable folder does not hide a model in another.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
      std::error_code status_error;
      // The link itself, not what it points at: linked folders are not entered.
      if (it->is_directory(status_error) && !it->is_symlink(status_error)) {
        pending.push_back(it->path());
        continue;
      }
      // Whatever is not a real folder gets here, links included, and is matched by its own name
      // rather than its target's.
      const std::string entry = it->path().filename().string();
      if (entry == name && text::is_utf8(entry)) return true;
    }
  }
  return false;
}

bool report_models(const std::filesystem::path& models_dir, records::PaddleModelVersion version) {
  const auto files = model_files(version);
  const ModelFile &det = files[0], &cls = files[1], &rec = files[2];
  const bool has_det = model_exists(det, models_dir);
  const bool has_rec = model_exists(rec, models_dir);
  // Looked up for the log alone: a missing cls never changes the returned value.
  const bool has_cls = model_exists(cls, models_dir);
  const auto path_text = [&](const ModelFile& f) { return paths::path_text(model_path(f, models_dir)); };

  if (has_det && has_rec) {
    MQ_INFO(kTarget, "All required models exist:");
    for (const ModelFile* f : {&det, &rec}) {
      // A model found only by the search has no file at its model path, so it gets no line here,
      // yet the verdict stays true.
      if (auto size = size_at(model_path(*f, models_dir))) {
        MQ_INFO(kTarget, "  - {}: {} ({} bytes)", f->file_name, path_text(*f), *size);
      }
    }
    if (!has_cls) {
      MQ_INFO(kTarget, "  - {}: MISSING [optional, angle correction will be disabled]", cls.file_name);
    } else if (auto size = size_at(model_path(cls, models_dir))) {
      MQ_INFO(kTarget, "  - {}: {} ({} bytes) [optional]", cls.file_name, path_text(cls), *size);
    }
    return true;
  }
  MQ_INFO(kTarget, "Some required models are missing:");
  for (const auto& [f, present] : {std::pair{&det, has_det}, std::pair{&rec, has_rec}}) {
    if (present) {
      MQ_INFO(kTarget, "  - {}: {} (exists)", f->file_name, path_text(*f));
    } else {
      MQ_INFO(kTarget, "  - {}: MISSING [required]", f->file_name);
    }
  }
  if (has_cls) {
    MQ_INFO(kTarget, "  - {}: {} (exists) [optional]", cls.file_name, path_text(cls));
  } else {
    MQ_INFO(kTarget, "  - {}: MISSING [optional]", cls.file_name);
  }
  return false;
}

}  // namespace mq::ocr::models
