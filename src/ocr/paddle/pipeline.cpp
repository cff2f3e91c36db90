/*
 * Supplies an engine that fails each recognition with a fixed message, so a caller gets an
 * ordinary error instead of a null engine.
 */
#include "ocr/paddle/pipeline.hpp"

namespace mq::ocr::paddle {
namespace {

class Unavailable : public PipelineEngine {
 public:
  Result<records::OcrResult> recognize(const imaging::Image&, bool, float, records::PaddleModelVersion) override {
    return fail("the model pipeline is not part of this build");
  }
};

}  // namespace

std::unique_ptr<PipelineEngine> unavailable_pipeline() { return std::make_unique<Unavailable>(); }

}  // namespace mq::ocr::paddle
