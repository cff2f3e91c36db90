// The model pipeline's engine as recognition requests see it: detection,
// direction classification and recognition models run over one image
// (paddle_wrapper.hpp builds it).
//
// A request makes a new engine, runs it once and drops it.
//
// Thread-safety: an engine belongs to the one request that made it.
#pragma once

#include <functional>
#include <memory>

#include "imaging/image.hpp"
#include "ocr/error.hpp"
#include "records/ocr.hpp"
#include "records/settings.hpp"

namespace mq::ocr::paddle {

class PipelineEngine {
 public:
  virtual ~PipelineEngine() = default;
  // Loads the models of `version` on first use, then reads `image`.
  // `angle_rollback` asks for the direction correction's second opinion:
  // every turned line is read unturned too and the better-scoring reading
  // kept. `rollback_threshold` is passed on to the pipeline object, where it
  // no longer decides (ocr_lite.hpp).
  virtual Result<records::OcrResult> recognize(const imaging::Image& image, bool angle_rollback,
                                               float rollback_threshold, records::PaddleModelVersion version) = 0;
};

using PipelineFactory = std::function<std::unique_ptr<PipelineEngine>()>;

// A new engine over the program's models folder.
std::unique_ptr<PipelineEngine> model_pipeline();

}  // namespace mq::ocr::paddle
