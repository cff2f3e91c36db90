// The model-pipeline engine: loads the version's detection, direction and
// recognition models from the models folder into its pipeline object on
// first use, runs the pipeline over an image, and assembles the request's
// result.
//
// Loading checks and logs each file (detection and recognition required:
// "required models missing: <file>, <file>. Download them in Settings > ...",
// with the models folder beneath it; a missing
// classifier only turns direction correction off) and creates the sessions
// from the model paths, never from wherever the presence search found a
// file. Sessions come from the process-wide cache (inference.hpp), so only
// the first request pays for creating them; every load step, check and log
// line still runs for each new engine.
//
// The result: lines in reading order (top to bottom, then left to right
// within a line: a line is entries whose centres are closer than a quarter
// of their heights summed), joined by "\n" across lines and " " within one;
// `details` one JSON object per line, {"text": ..., "score": ..., "box":
// [{"x": .., "y": ..} ×4]} with a space after every colon and comma, the
// score in shortest round-trip decimal without exponent, or null when no
// character was recognised; the confidence the mean score (not a number
// when a line has none).
//
// Log lines go to mirabelquill_lib::ocr::paddle::paddle_wrapper.
//
// Thread-safety: an engine belongs to one request.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ocr/error.hpp"
#include "ocr/paddle/ocr_lite.hpp"
#include "ocr/paddle/pipeline.hpp"

namespace mq::ocr::paddle {

// One line of the result, with the geometry the reading order needs.
struct LineEntry {
  std::string text;
  std::vector<Point> box;
  double center_y = 0;
  double height = 0;
  double center_x = 0;
  double score = 0;
};

// Stable merge sort by reading order. The comparison is not transitive
// (three words can each be "on one line" with the next), so std::sort would
// be undefined; a merge only ever takes the head of one of two runs, so any
// answers give a permutation.
void sort_reading_order(std::vector<LineEntry>& entries);

// text, details and confidence of the blocks (those with four corners or
// more), in reading order.
records::OcrResult assemble(const std::vector<TextBlock>& blocks);

class PaddleOcrEngine : public PipelineEngine {
 public:
  using ModelsDir = std::function<Result<std::filesystem::path>()>;
  // `models_dir` finds (and makes) the models folder; tests point it elsewhere.
  explicit PaddleOcrEngine(ModelsDir models_dir);
  PaddleOcrEngine();

  Result<records::OcrResult> recognize(const imaging::Image& image, bool angle_rollback, float rollback_threshold,
                                       records::PaddleModelVersion version) override;

  bool initialized() const { return initialized_; }
  bool cls_available() const { return cls_available_; }

 private:
  Result<void> load(records::PaddleModelVersion version);

  ModelsDir models_dir_;
  OcrLite ocr_;
  bool initialized_ = false;
  bool cls_available_ = false;
};

}  // namespace mq::ocr::paddle
