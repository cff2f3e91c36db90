/*
 * Turns cropped line images into text with scores. Crops are ordered by aspect ratio and gathered
 * into padded batches, one network run gives a block of class scores per crop, and greedy decoding
 * maps each block to a string through the keys held in the network object. Those keys come from
 * the model's own metadata, so the session must exist and its keys be loaded before the first
 * read. Results are written through pointers into a vector in the caller's order, and the first
 * failing batch ends the call with its error.
 */
#include "ocr/paddle/crnn_net.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "ocr/paddle/ocr_utils.hpp"

namespace mq::ocr::paddle {

// A class index is a position in this list, so no piece may be skipped or moved: "a\nb" gives "#",
// "a", "b", " ", and an empty entry still gives "#", "", " ".
std::vector<std::string> keys_from_metadata(std::string_view entry) {
  std::vector<std::string> keys;
  // Only a guess at the capacity; with more keys than guessed the vector just grows.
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

TextLine decode(std::span<const float> values, std::size_t steps, std::size_t classes,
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
    // A last row cut short by the data is still scanned over the values it has.
    const std::size_t end = std::min(begin + classes, values.size());
    std::size_t k = 0;
    float best = std::numeric_limits<float>::lowest();
    for (std::size_t i = begin; i < end; ++i) {
      if (values[i] > best) {
        best = values[i];
        k = i - begin;
      }
    }
    // Repeats collapse only between neighbouring steps: best classes 3, 3, 0, 3 emit key 3 twice,
    // because the blank resets `previous`. A step of NaN scores leaves k at 0 and so counts as
    // blank.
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

// Truncates: a 101 × 32 crop has scale 1.5 and gets width 151, not 151.5. Height 0 makes the scale
// infinite, which ends at the largest width, or at 0 when the width is 0 too, since that product
// is NaN and fails the first test.
std::uint32_t line_width(const imaging::Image& crop) {
  const float scale = 48.0f / static_cast<float>(crop.height);
  const float width = static_cast<float>(crop.width) * scale;
  if (!(width > 0)) return 0;
  if (width >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(width);
}

// One batch: the crops scaled to 48 high side by side in a tensor as wide as
// the widest, run once, each decoded over its own share of the steps.
Outcome<void> read_batch(const CrnnNet& net, std::span<const imaging::Image* const> crops,
                         std::span<TextLine* const> lines) {
  if (!net.session) return failure(OcrError::session_not_initialized());
  std::vector<std::uint32_t> widths;
  widths.reserve(crops.size());
  for (const imaging::Image* crop : crops) widths.push_back(line_width(*crop));
  // Needs at least one crop, as the maximum of an empty range cannot be dereferenced; read_lines
  // never passes an empty batch.
  const std::uint32_t widest = *std::max_element(widths.begin(), widths.end());
  Tensor tensor{widest, 48, std::vector<float>(crops.size() * 3 * 48 * std::size_t{widest}, 0.0f),
                static_cast<std::uint32_t>(crops.size())};
  for (std::size_t i = 0; i < crops.size(); ++i)
    put_image(tensor, i, resize(*crops[i], widths[i], 48), {127.5f, 127.5f, 127.5f},
              {0.007843138f, 0.007843138f, 0.007843138f});
  auto output = run_network(net.session, net.input_names, tensor);
  if (!output) return failure(std::move(output).error());
  if (output->shape.size() < 3)
    return failure(OcrError::ort("the recognition output has " + std::to_string(output->shape.size()) +
                                 " dimensions where steps and classes need three"));
  if (output->shape[0] != static_cast<std::int64_t>(crops.size()))
    return failure(OcrError::ort("the recognition output holds " + std::to_string(output->shape[0]) + " lines for " +
                                 std::to_string(crops.size()) + " crops"));
  const auto dim = [](std::int64_t d) { return d > 0 ? static_cast<std::size_t>(d) : std::size_t{0}; };
  const std::size_t steps = dim(output->shape[1]), classes = dim(output->shape[2]);
  const std::span<const float> values(output->values);
  for (std::size_t i = 0; i < crops.size(); ++i) {
    // The steps that see this line; those past it see only padding.
    const std::size_t own = widest == 0 ? steps : (steps * widths[i] + widest - 1) / widest;
    // Both bounds are clamped to the data, so an output shorter than its shape leaves later lines
    // an empty span, decoded as no text with a NaN score.
    const std::size_t begin = std::min(values.size(), i * steps * classes);
    const std::size_t size = std::min(values.size() - begin, steps * classes);
    *lines[i] = decode(values.subspan(begin, size), own, classes, net.keys);
  }
  return {};
}

}  // namespace

Outcome<std::vector<TextLine>> read_lines(const CrnnNet& net, const std::vector<const imaging::Image*>& crops) {
  std::vector<std::size_t> order(crops.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto ratio = [&](std::size_t i) {
    return static_cast<float>(crops[i]->width) / static_cast<float>(std::max(crops[i]->height, 1u));
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ratio(a) < ratio(b); });

  std::vector<TextLine> lines(crops.size());
  std::vector<const imaging::Image*> batch;
  std::vector<TextLine*> out;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t width = line_width(*crops[order[k]]);
    // In ascending order the next crop sets the batch's padded width, so its width times the new
    // line count is the cost: at width 300 three lines take 900 columns and a fourth, making 1200,
    // starts a new batch. The empty test lets a line over the limit run alone.
    if (!batch.empty() && (batch.size() == kRecBatch || (batch.size() + 1) * width > kRecBatchColumns)) {
      MQ_TRY_VOID(read_batch(net, batch, out));
      batch.clear();
      out.clear();
    }
    batch.push_back(crops[order[k]]);
    // These pointers stay valid because `lines` has its full size from the start and is never
    // resized.
    out.push_back(&lines[order[k]]);
  }
  if (!batch.empty()) MQ_TRY_VOID(read_batch(net, batch, out));
  return lines;
}

Outcome<TextLine> get_text_line(const CrnnNet& net, const imaging::Image& crop) {
  auto lines = read_lines(net, {&crop});
  if (!lines) return failure(std::move(lines).error());
  return std::move(lines->front());
}

Outcome<std::vector<TextLine>> get_text_lines(const CrnnNet& net, const std::vector<imaging::Image>& crops,
                                              const std::map<std::size_t, imaging::Image>& unturned) {
  std::vector<const imaging::Image*> all;
  all.reserve(crops.size());
  for (const imaging::Image& crop : crops) all.push_back(&crop);
  auto lines = read_lines(net, all);
  if (!lines) return lines;

  // The turned lines read unturned, for the second opinion.
  std::vector<std::size_t> again;
  std::vector<const imaging::Image*> copies;
  for (const auto& [i, copy] : unturned) {
    if (i >= lines->size()) continue;
    again.push_back(i);
    copies.push_back(&copy);
  }
  if (again.empty()) return lines;
  auto second = read_lines(net, copies);
  if (!second) return failure(std::move(second).error());
  for (std::size_t k = 0; k < again.size(); ++k) {
    TextLine& line = (*lines)[again[k]];
    // A NaN second score compares false, so an unturned copy that recognised nothing cannot
    // replace a turned reading that has a score.
    if (std::isnan(line.score) || (*second)[k].score > line.score) line = std::move((*second)[k]);
  }
  return lines;
}

}  // namespace mq::ocr::paddle
