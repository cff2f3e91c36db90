#include "ocr/paddle/crnn_net.hpp"

#include <cmath>
#include <limits>

#include "ocr/paddle/ocr_utils.hpp"

namespace mq::ocr::paddle {

std::vector<std::string> keys_from_metadata(std::string_view entry) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(static_cast<double>(entry.size()) / 3.9) + 2);
  keys.emplace_back("#");
  for (;;) {
    const std::size_t end = entry.find('\n');
    keys.emplace_back(entry.substr(0, end));
    if (end == std::string_view::npos) break;
    entry.remove_prefix(end + 1);
  }
  keys.emplace_back(" ");
  return keys;
}

TextLine decode(const std::vector<float>& values, std::size_t steps, std::size_t classes,
                const std::vector<std::string>& keys) {
  TextLine line;
  float sum = 0;
  std::size_t count = 0;
  std::size_t previous = 0;
  for (std::size_t t = 0; t < steps; ++t) {
    // Past the data every step is blank: nothing more can be emitted, so a
    // shape larger than its values ends the loop instead of spinning on.
    if (classes == 0 || t >= values.size() / classes + (values.size() % classes != 0)) break;
    const std::size_t begin = t * classes;
    const std::size_t end = std::min(begin + classes, values.size());
    std::size_t k = 0;
    float best = std::numeric_limits<float>::lowest();
    for (std::size_t i = begin; i < end; ++i) {
      if (values[i] > best) {
        best = values[i];
        k = i - begin;
      }
    }
    if (k != 0 && k < keys.size() && (t == 0 || k != previous)) {
      line.text += keys[k];
      sum += best;
      ++count;
    }
    previous = k;
  }
  line.score = count == 0 ? std::numeric_limits<float>::quiet_NaN() : sum / static_cast<float>(count);
  return line;
}

Outcome<void> load_keys(CrnnNet& net) {
  if (!net.session) return failure(OcrError::session_not_initialized());
  auto entry = net.session->metadata("character");
  if (!entry) return failure(std::move(entry).error());
  if (!*entry) return failure(OcrError::session_not_initialized());
  net.keys = keys_from_metadata(**entry);
  return {};
}

Outcome<void> init(CrnnNet& net, const std::filesystem::path& path, std::uint32_t num_threads) {
  MQ_TRY_VOID(create_session(net, path, num_threads));
  return load_keys(net);
}

namespace {

std::uint32_t line_width(const imaging::Image& crop) {
  const float scale = 48.0f / static_cast<float>(crop.height);
  const float width = static_cast<float>(crop.width) * scale;
  if (!(width > 0)) return 0;
  if (width >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(width);
}

}  // namespace

Outcome<TextLine> get_text_line(const CrnnNet& net, const imaging::Image& crop) {
  if (!net.session) return failure(OcrError::session_not_initialized());
  const Tensor tensor = image_to_tensor(resize(crop, line_width(crop), 48), {127.5f, 127.5f, 127.5f},
                                        {0.007843138f, 0.007843138f, 0.007843138f});
  auto output = run_network(net.session, net.input_names, tensor);
  if (!output) return failure(std::move(output).error());
  if (output->shape.size() < 3)
    return failure(OcrError::ort("the recognition output has " + std::to_string(output->shape.size()) +
                                 " dimensions where steps and classes need three"));
  const auto dim = [](std::int64_t d) { return d > 0 ? static_cast<std::size_t>(d) : std::size_t{0}; };
  return decode(output->values, dim(output->shape[1]), dim(output->shape[2]), net.keys);
}

Outcome<std::vector<TextLine>> get_text_lines(const CrnnNet& net, const std::vector<imaging::Image>& crops,
                                              const std::map<std::size_t, imaging::Image>& unturned,
                                              float rollback_threshold) {
  std::vector<TextLine> lines;
  lines.reserve(crops.size());
  for (std::size_t i = 0; i < crops.size(); ++i) {
    auto line = get_text_line(net, crops[i]);
    if (!line) return failure(std::move(line).error());
    if (std::isnan(line->score) || rollback_threshold > line->score) {
      if (const auto copy = unturned.find(i); copy != unturned.end()) {
        line = get_text_line(net, copy->second);
        if (!line) return failure(std::move(line).error());
      }
    }
    lines.push_back(std::move(*line));
  }
  return lines;
}

}  // namespace mq::ocr::paddle
