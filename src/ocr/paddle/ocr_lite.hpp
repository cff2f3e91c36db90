// The pipeline object: the three networks, their loading, and one run over
// an RGB image.
//
// detect, in order: pad the image with white; choose a detection size whose
// sides are multiples of 32 (the long side at most max_side_len plus the
// padding); detect the line boxes; cut each out upright (a box whose corners
// admit no perspective transform is logged and skipped); classify each
// crop's direction and turn the upside-down ones (those the classifier is
// sure of, angle_net.hpp; keeping an unturned copy when angle_rollback asks
// for a second opinion); recognise the crops (in batches, crnn_net.hpp); map
// the boxes back to the input image (clamped at 0, not at the far edges).
// Blocks come in detection order.
//
// Log lines go to mirabelquill_lib::ocr::paddle::ocr_lite.
//
// Thread-safety: an OcrLite belongs to one engine; its sessions serve
// concurrent runs of other objects too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/image.hpp"
#include "ocr/paddle/db_net.hpp"
#include "ocr/paddle/inference.hpp"
#include "ocr/paddle/ocr_error.hpp"

namespace mq::ocr::paddle {

struct TextBlock {
  std::vector<Point> box_points;  // in the input image; top-left first, clockwise
  std::string text;
  float box_score = 0;
  std::int32_t angle_index = 0;  // 0 upright, 1 turned by 180 degrees
  float angle_score = 0;
  float text_score = 0;  // NaN when no character was recognised
};

struct OcrLite {
  DbNet det;
  AngleNet cls;  // no session when the classification model is absent
  CrnnNet rec;
};

// det's session, cls's unless its file is absent (a warning), then rec's
// session and keys. The first failure ends the load; earlier sessions stay.
Outcome<void> init_models(OcrLite& ocr, const std::string& det_path, const std::string& cls_path,
                          const std::string& rec_path, std::uint32_t num_threads);

// v truncated to unsigned (saturating), then kept when a multiple of 32,
// else rounded down to one, but 32 when that would be 0 or 32.
std::uint32_t fit(float v);

// The padded size and the detection size of a w × h image.
ScaleParam scale_param(std::uint32_t width, std::uint32_t height, std::uint32_t padding, std::uint32_t max_side_len);

struct DetectOptions {
  std::uint32_t padding = 50;
  // Screenshots are read at up to 1280 pixels on the long side (1376 with
  // the padding): at 1024 the lines of 13 to 15 point text on a 1920 × 1080
  // screen came out of detection thick enough to take in parts of the lines
  // above and below, and read as garbage (2 % of the characters wrong on a
  // document page, 11 % on a terminal, against 0.1 % and under 1 % here).
  std::uint32_t max_side_len = 1280;
  float box_score_thresh = 0.5f;
  float box_thresh = 0.3f;
  float unclip_ratio = 1.6f;
  bool do_angle = true;
  bool most_angle = false;
  // Every turned line is read unturned too and the better reading kept
  // (crnn_net.hpp); the threshold the engine is given no longer decides it,
  // since garbage from a wrong turn scored above it.
  bool angle_rollback = false;
  float rollback_threshold = 0.0f;
};

Outcome<std::vector<TextBlock>> detect(const OcrLite& ocr, const imaging::Image& rgb, const DetectOptions& options);

}  // namespace mq::ocr::paddle
