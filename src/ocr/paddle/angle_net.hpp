// Direction classification: whether each cropped line is upright (0) or
// upside down (1), by the two-class direction network on the crop squeezed
// to 192 × 48, the crops run kAngleBatch at a time.
//
// A line counts as upside down only when the network says so with at least
// kTurnConfidence: on light text over a dark background (terminals, code
// editors) the network leans towards "upside down" for upright lines with
// scores of 0.5 to 0.9, and a line turned by mistake is read as garbage.
//
// Thread-safety: runs the network's session, which serves concurrent callers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/image.hpp"
#include "ocr/paddle/inference.hpp"
#include "ocr/paddle/ocr_error.hpp"

namespace mq::ocr::paddle {

// Crops per run of the network (the input has one size, so a batch costs no
// padding; larger batches gained nothing measurable).
inline constexpr std::size_t kAngleBatch = 16;
// The least score of class 1 that turns a line.
inline constexpr float kTurnConfidence = 0.9f;

struct Angle {
  std::int32_t index = 0;  // 0 upright, 1 upside down
  float score = 0;         // the larger output value, the network's confidence in its class
};

// The class of one crop's outputs: index 1 only when v[1] > v[0] and v[1] is
// at least kTurnConfidence; the score the larger of the two (v[0] on a tie).
// One value gives index 0 with it; none gives index 0 with the lowest finite
// float.
Angle angle_from_output(std::span<const float> values);

// One Angle per crop, in order. Without do_angle every crop is 0 with score
// 0 and the network is not touched; with most_angle the majority (a tie
// going to 1) sets every index, scores kept. SessionNotInitialized when
// classification is asked of a network without a session; an Ort error when
// an output's first dimension is not the batch's size or its values do not
// split evenly among the crops.
Outcome<std::vector<Angle>> get_angles(const AngleNet& net, const std::vector<imaging::Image>& crops, bool do_angle,
                                       bool most_angle);

}  // namespace mq::ocr::paddle
