// Direction classification: whether each cropped line is upright (0) or
// upside down (1), by the two-class direction network on the crop squeezed
// to 192 × 48.
//
// Thread-safety: runs the network's session, which serves concurrent callers.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/image.hpp"
#include "ocr/paddle/inference.hpp"
#include "ocr/paddle/ocr_error.hpp"

namespace mq::ocr::paddle {

struct Angle {
  std::int32_t index = 0;  // 0 upright, 1 upside down
  float score = 0;         // the winning class's output value
};

// The class of a network output: index 1 only when v[1] > v[0] (the score
// the larger, v[0] on a tie); one value gives index 0 with it; none gives
// index 0 with the lowest finite float.
Angle angle_from_output(const std::vector<float>& values);

// One Angle per crop, in order. Without do_angle every crop is 0 with score
// 0 and the network is not touched; with most_angle the majority (a tie
// going to 1) sets every index, scores kept. SessionNotInitialized when
// classification is asked of a network without a session.
Outcome<std::vector<Angle>> get_angles(const AngleNet& net, const std::vector<imaging::Image>& crops, bool do_angle,
                                       bool most_angle);

}  // namespace mq::ocr::paddle
