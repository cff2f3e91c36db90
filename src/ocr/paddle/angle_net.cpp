/*
 * Decides for a list of text crops whether each is turned, by running them through the direction
 * network in batches. get_angles fills a tensor per batch, and angle_from_output reduces each
 * crop's scores to an index and a score. The result has one entry per crop, in the order given.
 */
#include "ocr/paddle/angle_net.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "ocr/paddle/ocr_utils.hpp"

namespace mq::ocr::paddle {

Angle angle_from_output(std::span<const float> v) {
  if (v.empty()) return {0, std::numeric_limits<float>::lowest()};
  if (v.size() == 1) return {0, v[0]};
  // Index 1 needs both the higher score and kTurnConfidence; a winner below that limit gives index
  // 0 but still reports v[1].
  if (v[1] > v[0]) return {v[1] >= kTurnConfidence ? 1 : 0, v[1]};
  return {0, v[0]};
}

Outcome<std::vector<Angle>> get_angles(const AngleNet& net, const std::vector<imaging::Image>& crops, bool do_angle,
                                       bool most_angle) {
  if (!do_angle) return std::vector<Angle>(crops.size(), Angle{0, 0.0f});
  std::vector<Angle> angles;
  angles.reserve(crops.size());
  Tensor tensor{192, 48, {}, 0};
  for (std::size_t first = 0; first < crops.size(); first += kAngleBatch) {
    // Checked inside the loop, so an empty list succeeds even without a session.
    if (!net.session) return failure(OcrError::session_not_initialized());
    // The last batch may be smaller, and the tensor is resized to match.
    const std::size_t count = std::min(kAngleBatch, crops.size() - first);
    tensor.batch = static_cast<std::uint32_t>(count);
    tensor.values.assign(count * 3 * 192 * 48, 0.0f);
    for (std::size_t i = 0; i < count; ++i)
      put_image(tensor, i, resize(crops[first + i], 192, 48), {127.5f, 127.5f, 127.5f},
                {0.007843138f, 0.007843138f, 0.007843138f});
    auto output = run_network(net.session, net.input_names, tensor);
    if (!output) return failure(std::move(output).error());
    const std::vector<float>& values = output->values;
    if (output->shape.empty() || output->shape[0] != static_cast<std::int64_t>(count) ||
        values.size() % count != 0)
      return failure(OcrError::ort("the direction output holds " + std::to_string(values.size()) + " values for " +
                                   std::to_string(count) + " crops"));
    // The division is exact after the check above: 12 values for 6 crops give 2 each.
    const std::size_t classes = values.size() / count;
    for (std::size_t i = 0; i < count; ++i)
      angles.push_back(angle_from_output(std::span<const float>(values).subspan(i * classes, classes)));
  }
  if (most_angle && !angles.empty()) {
    std::size_t turned = 0;
    for (const Angle& a : angles) turned += a.index == 1 ? 1 : 0;
    // A tie counts as turned: 2 of 4 sets every index to 1, while 1 of 3 sets them to 0. Scores
    // stay as they were.
    const std::int32_t all = static_cast<float>(angles.size()) * 0.5f <= static_cast<float>(turned) ? 1 : 0;
    for (Angle& a : angles) a.index = all;
  }
  return angles;
}

}  // namespace mq::ocr::paddle
