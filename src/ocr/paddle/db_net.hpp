// Text detection: the DB network's probability map of the padded image, and
// the post-processing that turns the map into four-corner line boxes.
//
// boxes_from_map, in order: binarise (8-bit value above trunc(box_thresh ×
// 255)), dilate 3 × 3, trace every border (outer and hole) by Suzuki–Abe
// border following on the map framed by zeros, then per contour (in order
// of discovery): at least 3 points; the minimum-area rectangle with a short
// side of at least 3; the mean probability inside the contour polygon (on
// its bounding rectangle only) not below box_score_thresh; the unclip
// (Clipper's round offset by area × unclip_ratio / perimeter); the
// rectangle of the unclipped polygon with a short side of at least 5;
// scaled back to the padded image, each side clamped to the image's width
// or height (not its last pixel).
//
// Thread-safety: pure functions; get_text_boxes runs the network's session,
// which serves concurrent callers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/image.hpp"
#include "ocr/paddle/inference.hpp"
#include "ocr/paddle/ocr_error.hpp"
#include "ocr/paddle/ocr_utils.hpp"

namespace mq::ocr::paddle {

struct TextBox {
  std::vector<Point> points;  // top-left, top-right, bottom-right, bottom-left
  float score = 0;            // the region's mean probability
};

// The scale between the padded image and the detection input.
struct ScaleParam {
  std::uint32_t src_width = 0;
  std::uint32_t src_height = 0;
  std::uint32_t dst_width = 0;
  std::uint32_t dst_height = 0;
  float ratio_width = 0;
  float ratio_height = 0;
};

struct PointF {
  float x = 0;
  float y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

struct IntPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const IntPoint&, const IntPoint&) = default;
};

struct MinBox {
  std::array<PointF, 4> corners;  // top-left, top-right, bottom-right, bottom-left
  float short_side = 0;
};

// Top-left, top-right, bottom-right, bottom-left: a stable sort by x, then
// the left pair and the right pair each split by y; equal y picks the
// second of a pair as the upper one.
std::array<PointF, 4> order_corners(const std::array<PointF, 4>& corners);

// The minimum-area rectangle of `points` (at least one), its corners rounded
// outward to integers and ordered. One point gives four equal corners, two
// give a, b, b, a.
MinBox get_min_boxes(const std::vector<IntPoint>& points);

// The box offset outward by area × unclip_ratio / perimeter with round
// joins; none when its first two sides are both shorter than 1.001 or the
// offset leaves nothing.
std::optional<std::vector<IntPoint>> unclip(const std::array<PointF, 4>& box, float unclip_ratio);

// Every border of a binary map (non-zero is foreground), outer and hole
// borders alike, in Suzuki–Abe order; each the border pixels in tracing
// order.
std::vector<std::vector<IntPoint>> find_contours(const std::vector<std::uint8_t>& map, std::uint32_t width,
                                                 std::uint32_t height);

// The post-processing of a probability map of scale.dst_width ×
// scale.dst_height values, row by row.
std::vector<TextBox> boxes_from_map(const std::vector<float>& map, const ScaleParam& scale, float box_score_thresh,
                                    float box_thresh, float unclip_ratio);

// The network pass on the padded image, then boxes_from_map. Fails with
// SessionNotInitialized without a session, Ort on a runtime failure or a map
// shorter than dst_width × dst_height.
Outcome<std::vector<TextBox>> get_text_boxes(const DbNet& net, const imaging::Image& padded, const ScaleParam& scale,
                                             float box_score_thresh, float box_thresh, float unclip_ratio);

}  // namespace mq::ocr::paddle
