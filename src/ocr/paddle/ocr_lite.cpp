/*
 * Loads the three networks and runs them in turn over one image. init_models fills an OcrLite,
 * which detect then only reads. Within detect, boxes, crops, angles and lines are parallel lists
 * joined by index, so a box dropped at cropping has to be missing from all of them. Detection
 * works on the padded image, and the padding is taken off again when the blocks are built.
 */
#include "ocr/paddle/ocr_lite.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <map>

#include "base/log.hpp"
#include "ocr/paddle/angle_net.hpp"
#include "ocr/paddle/crnn_net.hpp"
#include "ocr/paddle/ocr_utils.hpp"

namespace mq::ocr::paddle {
namespace {

constexpr const char* kTarget = "mirabelquill_lib::ocr::paddle::ocr_lite";

// Converting a float outside the target's range is undefined, so the ends are handled first. The
// negated test also sends NaN to 0; 7.9 gives 7 and -3.5 gives 0.
std::uint32_t truncate_u32(float v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

}  // namespace

Outcome<void> init_models(OcrLite& ocr, const std::string& det_path, const std::string& cls_path,
                          const std::string& rec_path, std::uint32_t num_threads) {
  MQ_TRY_VOID(create_session(ocr.det, det_path, num_threads));
  struct stat st {};
  // Only a failing stat makes the classifier optional; a file that is there but does not load ends
  // the whole load.
  if (::stat(cls_path.c_str(), &st) != 0) {
    MQ_WARN(kTarget,
            "[OcrLite] Classification model not found at {}, skipping initialization. Angle correction will be "
            "disabled.",
            cls_path);
  } else {
    MQ_TRY_VOID(create_session(ocr.cls, cls_path, num_threads));
  }
  return init(ocr.rec, rec_path, num_threads);
}

// 1380 gives 1376, 50 and 20 both give 32, while 0 counts as a multiple and stays 0.
std::uint32_t fit(float v) {
  const std::uint32_t c = truncate_u32(v);
  if (c % 32 == 0) return c;
  const std::uint32_t down = c / 32 * 32;
  return down <= 32 ? 32 : down;
}

// For 1920 × 1080 with padding 50 and limit 1280, the padded size is 2020 × 1180 and the ratio
// 1380 / 2020, giving about 1380 × 806 and, after fit, 1376 × 800. An image below the limit has
// ratio 1 and is not enlarged by it.
ScaleParam scale_param(std::uint32_t width, std::uint32_t height, std::uint32_t padding, std::uint32_t max_side_len) {
  ScaleParam s;
  s.src_width = width + 2 * padding;
  s.src_height = height + 2 * padding;
  const std::uint32_t longest = std::max(width, height);
  const std::uint32_t side = longest >= max_side_len ? max_side_len : longest;
  const float ratio = static_cast<float>(side + 2 * padding) / static_cast<float>(std::max(s.src_width, s.src_height));
  s.dst_width = fit(ratio * static_cast<float>(s.src_width));
  s.dst_height = fit(ratio * static_cast<float>(s.src_height));
  // Each side is rounded on its own, so the two ratios differ slightly (0.681 and 0.678 in that
  // example) and are kept apart.
  s.ratio_width = static_cast<float>(s.dst_width) / static_cast<float>(s.src_width);
  s.ratio_height = static_cast<float>(s.dst_height) / static_cast<float>(s.src_height);
  return s;
}

Outcome<std::vector<TextBlock>> detect(const OcrLite& ocr, const imaging::Image& rgb, const DetectOptions& options) {
  const imaging::Image padded = make_padding(rgb, options.padding);
  const ScaleParam scale = scale_param(rgb.width, rgb.height, options.padding, options.max_side_len);

  auto found = get_text_boxes(ocr.det, padded, scale, options.box_score_thresh, options.box_thresh,
                              options.unclip_ratio);
  if (!found) return failure(std::move(found).error());

  std::vector<TextBox> boxes;
  std::vector<imaging::Image> crops;
  for (TextBox& box : *found) {
    auto crop = crop_text_box(padded, box.points);
    if (!crop) {
      MQ_WARN(kTarget, "[OcrLite] Skipping a text box: Failed to create projection transformation");
      continue;
    }
    // Box and crop are added together, after the crop succeeded, which keeps their indexes equal.
    boxes.push_back(std::move(box));
    crops.push_back(std::move(*crop));
  }

  auto angles = get_angles(ocr.cls, crops, options.do_angle, options.most_angle);
  if (!angles) return failure(std::move(angles).error());

  std::map<std::size_t, imaging::Image> unturned;
  std::size_t turned = 0;
  for (std::size_t i = 0; i < crops.size(); ++i) {
    if ((*angles)[i].index != 1) continue;
    // The copy must be taken before the crop is overwritten; the map is keyed by crop index and
    // holds turned crops only.
    if (options.angle_rollback) unturned.emplace(i, crops[i]);
    crops[i] = rotate_180(crops[i]);
    ++turned;
  }
  MQ_DEBUG(kTarget, "[OcrLite] Turned {} of {} crops", turned, crops.size());

  auto lines = get_text_lines(ocr.rec, crops, unturned);
  if (!lines) return failure(std::move(lines).error());

  std::vector<TextBlock> blocks;
  blocks.reserve(boxes.size());
  // Subtracting as floats lets a point in the border go negative and end at 0, where unsigned
  // arithmetic would wrap: with padding 50, x = 30 becomes 0 and x = 120 becomes 70.
  const auto pad = static_cast<float>(options.padding);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    TextBlock block;
    for (const Point& p : boxes[i].points)
      block.box_points.push_back(
          {truncate_u32(static_cast<float>(p.x) - pad), truncate_u32(static_cast<float>(p.y) - pad)});
    block.text = std::move((*lines)[i].text);
    block.text_score = (*lines)[i].score;
    block.box_score = boxes[i].score;
    block.angle_index = (*angles)[i].index;
    block.angle_score = (*angles)[i].score;
    blocks.push_back(std::move(block));
  }
  return blocks;
}

}  // namespace mq::ocr::paddle
