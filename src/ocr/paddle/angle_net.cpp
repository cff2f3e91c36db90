#include "ocr/paddle/angle_net.hpp"

#include <limits>

#include "ocr/paddle/ocr_utils.hpp"

namespace mq::ocr::paddle {

Angle angle_from_output(const std::vector<float>& v) {
  if (v.empty()) return {0, std::numeric_limits<float>::lowest()};
  if (v.size() == 1) return {0, v[0]};
  if (v[1] > v[0]) return {1, v[1]};
  return {0, v[0]};
}

Outcome<std::vector<Angle>> get_angles(const AngleNet& net, const std::vector<imaging::Image>& crops, bool do_angle,
                                       bool most_angle) {
  if (!do_angle) return std::vector<Angle>(crops.size(), Angle{0, 0.0f});
  std::vector<Angle> angles;
  angles.reserve(crops.size());
  for (const imaging::Image& crop : crops) {
    if (!net.session) return failure(OcrError::session_not_initialized());
    const Tensor tensor = image_to_tensor(resize(crop, 192, 48), {127.5f, 127.5f, 127.5f},
                                          {0.007843138f, 0.007843138f, 0.007843138f});
    auto output = run_network(net.session, net.input_names, tensor);
    if (!output) return failure(std::move(output).error());
    angles.push_back(angle_from_output(output->values));
  }
  if (most_angle && !angles.empty()) {
    std::size_t turned = 0;
    for (const Angle& a : angles) turned += a.index == 1 ? 1 : 0;
    const std::int32_t all = static_cast<float>(angles.size()) * 0.5f <= static_cast<float>(turned) ? 1 : 0;
    for (Angle& a : angles) a.index = all;
  }
  return angles;
}

}  // namespace mq::ocr::paddle
