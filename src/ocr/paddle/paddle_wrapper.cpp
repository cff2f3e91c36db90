/*
 * Runs the models over one image and folds the boxes and texts they yield into a single result. On
 * an engine's first call recognize goes through load, then converts the image to RGB and hands it
 * to detect; assemble turns the blocks into LineEntry values, sorts them and builds the text, the
 * JSON details and the confidence. load and recognize share ocr_, initialized_ and cls_available_:
 * detect relies on load having filled them, and a load that fails leaves initialized_ false, so
 * the next call tries again.
 */
#include "ocr/paddle/paddle_wrapper.hpp"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "imaging/convert.hpp"
#include "ocr/models.hpp"
#include "paths/paths.hpp"
#include "text/unicode.hpp"

namespace mq::ocr::paddle {
namespace {

constexpr const char* kTarget = "mirabelquill_lib::ocr::paddle::paddle_wrapper";

// Feeds only the "exists" flags in the log; whether loading goes on rests on models::model_exists.
// stat follows symbolic links, so a dangling link counts as absent, while a folder of that name
// counts as present.
bool metadata_readable(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Whether a comes before b: by centre height when the two are not on one
// line, else left to right. Any not-a-number makes them equal.
bool reads_before(const LineEntry& a, const LineEntry& b) {
  // A quarter of the summed heights is the limit for sharing a line. Heights 20 and 24 give 11:
  // centres at 100 and 108 share a line and are ordered by x, centres at 100 and 112 are ordered
  // by height on the page.
  if (std::fabs(a.center_y - b.center_y) > (a.height + b.height) * 0.25) return a.center_y < b.center_y;
  return a.center_x < b.center_x;
}

// Sorts the half-open range [begin, end): each half first, then both merged into the same indices
// of scratch and moved back. scratch must therefore be at least as long as v. Five entries split
// into two and three; an empty range or a single entry returns at once.
void merge_sort(std::vector<LineEntry>& v, std::vector<LineEntry>& scratch, std::size_t begin, std::size_t end) {
  if (end - begin < 2) return;
  const std::size_t mid = begin + (end - begin) / 2;
  merge_sort(v, scratch, begin, mid);
  merge_sort(v, scratch, mid, end);
  std::size_t i = begin, j = mid, k = begin;
  // Take from the right run only when it strictly comes first: stable.
  while (i < mid && j < end) scratch[k++] = reads_before(v[j], v[i]) ? std::move(v[j++]) : std::move(v[i++]);
  while (i < mid) scratch[k++] = std::move(v[i++]);
  while (j < end) scratch[k++] = std::move(v[j++]);
  // The merge has moved the strings and boxes out of v, so they must be back in place before the
  // calling level merges this run with its neighbour.
  for (std::size_t m = begin; m < end; ++m) v[m] = std::move(scratch[m]);
}

// The shortest decimal that reads back to `v`, without exponent; null when
// JSON has no number for it.
std::string json_number(double v) {
  // to_chars would write "inf" or "nan" here, which no JSON reader accepts.
  if (!std::isfinite(v)) return "null";
  char buffer[512];
  // 512 bytes hold any finite double in fixed notation: the largest takes 309 digits, the tiniest
  // fewer than 350 characters, so the error code needs no look. to_chars writes no terminating
  // zero, hence the string is built from two pointers.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

// The array is put together by hand because the spacing is part of the format: the library's
// compact dump leaves out the space after colons and commas. No entries gives "[]".
std::string details_json(const std::vector<LineEntry>& entries) {
  std::string out = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LineEntry& e = entries[i];
    if (i > 0) out += ", ";
    out += "{\"text\": ";
    // Only the text needs the library's escaping. The replace handler turns bytes that are not
    // valid UTF-8 into U+FFFD where the default handler would throw; other non-ASCII characters
    // stay unescaped.
    out += nlohmann::json(e.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += ", \"score\": ";
    out += json_number(e.score);
    out += ", \"box\": [";
    for (std::size_t p = 0; p < e.box.size(); ++p) {
      if (p > 0) out += ", ";
      // Doubled braces are fmt's way to write one: the point (3, 7) becomes {"x": 3, "y": 7}.
      out += fmt::format("{{\"x\": {}, \"y\": {}}}", e.box[p].x, e.box[p].y);
    }
    out += "]}";
  }
  out += "]";
  return out;
}

}  // namespace

void sort_reading_order(std::vector<LineEntry>& entries) {
  // One buffer of full length serves every level of the recursion, since each call touches only
  // its own range.
  std::vector<LineEntry> scratch(entries.size());
  merge_sort(entries, scratch, 0, entries.size());
}

records::OcrResult assemble(const std::vector<TextBlock>& blocks) {
  std::vector<LineEntry> entries;
  for (const TextBlock& block : blocks) {
    // Skipped before box_points[0] is read, which an empty list would not have. A skipped block
    // appears in neither the text nor the details and does not weigh on the mean.
    if (block.box_points.size() < 4) continue;
    std::uint32_t min_x = block.box_points[0].x, max_x = min_x, min_y = block.box_points[0].y, max_y = min_y;
    for (const Point& p : block.box_points) {
      min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
      min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
    }
    // Widened to double before adding, so two large 32-bit coordinates cannot wrap around. Corners
    // with y from 40 to 60 give a centre of 50 and a height of 20. The values are matched to
    // LineEntry's fields by position.
    entries.push_back({block.text, block.box_points, (static_cast<double>(min_y) + max_y) * 0.5, static_cast<double>(max_y) - min_y,
                       (static_cast<double>(min_x) + max_x) * 0.5, double{block.text_score}});
  }
  sort_reading_order(entries);

  records::OcrResult result;
  result.details = details_json(entries);
  // Returns before confidence is set and before front() or the division by the entry count, both
  // of which need at least one entry.
  if (entries.empty()) return result;
  result.text = entries.front().text;
  double sum = entries.front().score;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const LineEntry& previous = entries[i - 1];
    const LineEntry& current = entries[i];
    // The limit is half the height of the entry before. After one of height 20 centred at 50, a
    // centre at 58 continues the line with a space and one at 75 starts a new line.
    result.text += std::fabs(previous.center_y - current.center_y) > previous.height * 0.5 ? "\n" : " ";
    result.text += current.text;
    sum += current.score;
  }
  // A single score that is not a number makes the whole mean not a number.
  result.confidence = sum / static_cast<double>(entries.size());
  return result;
}

PaddleOcrEngine::PaddleOcrEngine(ModelsDir models_dir) : models_dir_(std::move(models_dir)) {}
// The lambda puts the folder lookup off until load runs, so a folder that cannot be found shows up
// as an error of recognize, not of construction.
PaddleOcrEngine::PaddleOcrEngine() : PaddleOcrEngine([] { return models::get_models_dir(); }) {}

Result<void> PaddleOcrEngine::load(records::PaddleModelVersion version) {
  MQ_INFO(kTarget, "[PaddleOCR] Models not initialized, initializing now...");
  auto dir = models_dir_();
  if (!dir) return base::unexpected(std::move(dir).error().context("Failed to get models directory"));
  const std::filesystem::path& folder = *dir;
  const std::string folder_text = paths::path_text(folder);
  MQ_INFO(kTarget, "[PaddleOCR] Models directory: {}, version: {}", folder_text, records::debug_string(version));

  // Positions 0, 1 and 2 stand for detection, classification and recognition throughout this
  // method; a different order in model_files would put models into the wrong roles.
  const auto files = models::model_files(version);
  const std::filesystem::path det_path = models::model_path(files[0], folder);
  const std::filesystem::path cls_path = models::model_path(files[1], folder);
  const std::filesystem::path rec_path = models::model_path(files[2], folder);
  const std::string det_text = paths::path_text(det_path), cls_text = paths::path_text(cls_path),
                    rec_text = paths::path_text(rec_path);

  MQ_INFO(kTarget, "[PaddleOCR] Checking models:");
  MQ_INFO(kTarget, "  - Detection: {} (exists: {})", det_text, metadata_readable(det_path));
  MQ_INFO(kTarget, "  - Classification: {} (exists: {})", cls_text, metadata_readable(cls_path));
  MQ_INFO(kTarget, "  - Recognition: {} (exists: {})", rec_text, metadata_readable(rec_path));

  const bool has_det = models::model_exists(files[0], folder);
  const bool has_cls = models::model_exists(files[1], folder);
  const bool has_rec = models::model_exists(files[2], folder);
  if (!has_det || !has_rec) {
    // What the user is told: which files, and where to get them; the folder
    // goes to the log beneath it.
    std::string missing = has_det ? "" : files[0].file_name;
    // With both files absent the names read "a, b"; with only the recognition model absent the
    // separator is dropped.
    if (!has_rec) missing += (missing.empty() ? "" : ", ") + std::string(files[2].file_name);
    return base::unexpected(Error(fmt::format("Models directory: {}", folder_text))
                                .context(fmt::format("required models missing: {}. Download them in Settings > "
                                                     "Screenshot > OCR Text Recognition > Download Models",
                                                     missing)));
  }
  if (!has_cls) MQ_WARN(kTarget, "[PaddleOCR] Classification model not found, angle correction will be disabled");

  MQ_INFO(kTarget, "[PaddleOCR] All models found, initializing...");
  MQ_INFO(kTarget, "[PaddleOCR] Model paths:");
  MQ_INFO(kTarget, "  - Detection: {}", det_text);
  MQ_INFO(kTarget, "  - Classification: {}", cls_text);
  MQ_INFO(kTarget, "  - Recognition: {}", rec_text);

  // Only logged: the runtime is part of the program.
  const char* ort_location = std::getenv("ORT_LIB_LOCATION");
  // A value that is not UTF-8 is reported as not set, which keeps broken bytes out of the log.
  if (ort_location != nullptr && text::is_utf8(ort_location)) {
    MQ_INFO(kTarget, "[PaddleOCR] ORT_LIB_LOCATION: {}", ort_location);
  } else {
    MQ_INFO(kTarget, "[PaddleOCR] ORT_LIB_LOCATION not set, using default");
  }

  // Stays silent when stat fails, as it does for an absent classifier, which is no error.
  const auto log_size = [](const char* name, const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) MQ_INFO(kTarget, "[PaddleOCR] {} model size: {} bytes", name, st.st_size);
  };
  log_size("Detection", det_path);
  log_size("Classification", cls_path);
  log_size("Recognition", rec_path);

  // The paths are handed on as raw bytes, so their encoding is checked before init_models. The
  // classifier's path is checked even when its file is absent, because it is passed all the same.
  if (!text::is_utf8(det_path.native())) return fail("Invalid det model path encoding");
  if (!text::is_utf8(cls_path.native())) return fail("Invalid cls model path encoding");
  if (!text::is_utf8(rec_path.native())) return fail("Invalid rec model path encoding");

  if (auto loaded = init_models(ocr_, det_path.native(), cls_path.native(), rec_path.native(), 2); !loaded) {
    const OcrError& error = loaded.error();
    MQ_ERROR(kTarget, "[PaddleOCR] Model initialization failed: {}", error.text());
    MQ_ERROR(kTarget, "[PaddleOCR] Error details: {}", error.debug());
    return fail(fmt::format("Failed to init models: {}. Check logs for details.", error.text()));
  }
  // Both halves are needed: the presence search may find the file in another place, while the
  // session is made from cls_path alone.
  cls_available_ = has_cls && ocr_.cls.session != nullptr;
  MQ_INFO(kTarget, "[PaddleOCR] Models initialized successfully (cls available: {})", cls_available_);
  initialized_ = true;
  return {};
}

Result<records::OcrResult> PaddleOcrEngine::recognize(const imaging::Image& image, bool angle_rollback,
                                                      float rollback_threshold, records::PaddleModelVersion version) {
  // The version matters only on the call that loads; a later call on the same engine keeps the
  // models it has.
  if (!initialized_) MQ_TRY_VOID(load(version));

  MQ_INFO(kTarget, "[PaddleOCR] Converting image to RGB8, size: {}x{}", image.width, image.height);
  const imaging::Image rgb = imaging::to_rgb8(image.view());
  if (!cls_available_) MQ_INFO(kTarget, "[PaddleOCR] Angle correction disabled (cls model not available)");
  MQ_INFO(kTarget, "[PaddleOCR] Running OCR detection (angle_rollback: {})", angle_rollback);

  DetectOptions options;
  options.do_angle = cls_available_;
  options.most_angle = false;
  options.angle_rollback = angle_rollback;
  // With rollback off the threshold is zeroed, so the caller's number has no effect then.
  options.rollback_threshold = angle_rollback ? rollback_threshold : 0.0f;
  auto blocks = detect(ocr_, rgb, options);
  if (!blocks) {
    const std::string text = blocks.error().text();
    if (angle_rollback) {
      MQ_ERROR(kTarget, "[PaddleOCR] OCR detection with angle rollback failed: {}", text);
    } else {
      MQ_ERROR(kTarget, "[PaddleOCR] OCR detection failed: {}", text);
    }
    return fail(fmt::format("OCR detection failed: {}", text));
  }
  MQ_INFO(kTarget, "[PaddleOCR] Detection completed, found {} text blocks", blocks->size());
  // An image without text is a success with no confidence, not an error.
  if (blocks->empty()) return records::OcrResult{"", "[]", std::nullopt};

  records::OcrResult result = assemble(*blocks);
  // The logged length counts UTF-8 bytes, not characters.
  MQ_INFO(kTarget, "[PaddleOCR] OCR completed, text length: {}, confidence: {}", result.text.size(),
          result.confidence ? fmt::format("{}", *result.confidence) : std::string("none"));
  return result;
}

// Cheap to call: no model is read until the engine's first recognize.
std::unique_ptr<PipelineEngine> model_pipeline() { return std::make_unique<PaddleOcrEngine>(); }

}  // namespace mq::ocr::paddle
