#include "imaging/resample.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

namespace mq::imaging {
namespace {

// The source pixels one output pixel covers along one axis, with weights
// summing to 1.
struct Span {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Span> area_spans(std::uint32_t from, std::uint32_t to) {
  std::vector<Span> out(to);
  const double scale = static_cast<double>(from) / to;
  for (std::uint32_t i = 0; i < to; ++i) {
    const double start = i * scale;
    const double end = std::min<double>((i + 1) * scale, from);
    auto first = static_cast<std::uint32_t>(start);
    Span& span = out[i];
    span.first = first;
    for (std::uint32_t s = first; s < from && s < end; ++s) {
      const double covered = std::min<double>(s + 1, end) - std::max<double>(s, start);
      if (covered > 0) span.weights.push_back(static_cast<float>(covered / (end - start)));
    }
    if (span.weights.empty()) span.weights.push_back(1.0F);  // rounding left no width: take the pixel itself
  }
  return out;
}

// The tent around each output pixel's centre in source coordinates, as wide
// as one source pixel when enlarging and one output pixel's footprint when
// shrinking; weights clipped to the source and normalised.
std::vector<Span> triangle_spans(std::uint32_t from, std::uint32_t to) {
  std::vector<Span> out(to);
  const double scale = static_cast<double>(from) / to;
  const double support = std::max(1.0, scale);
  for (std::uint32_t i = 0; i < to; ++i) {
    const double centre = (i + 0.5) * scale - 0.5;
    const auto first = static_cast<std::int64_t>(std::max(0.0, std::ceil(centre - support)));
    const auto last = std::min<std::int64_t>(from - 1, static_cast<std::int64_t>(std::floor(centre + support)));
    Span& span = out[i];
    double total = 0;
    std::vector<double> weights;
    for (std::int64_t s = first; s <= last; ++s) {
      const double weight = std::max(0.0, 1.0 - std::abs(static_cast<double>(s) - centre) / support);
      weights.push_back(weight);
      total += weight;
    }
    if (total <= 0) {  // the tent fell between pixels at the edge: take the nearest
      span.first = static_cast<std::uint32_t>(std::clamp<double>(std::lround(centre), 0, from - 1));
      span.weights.push_back(1.0F);
      continue;
    }
    span.first = static_cast<std::uint32_t>(first);
    for (const double w : weights) span.weights.push_back(static_cast<float>(w / total));
  }
  return out;
}

unsigned char to_sample(float value) {
  return static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
}

// Separable resampling: along the rows by `columns`, then down by `rows`.
Image resample(const ImageView& image, const std::vector<Span>& columns, const std::vector<Span>& rows) {
  const auto width = static_cast<std::uint32_t>(columns.size());
  const auto height = static_cast<std::uint32_t>(rows.size());
  const std::size_t channels = bytes_per_pixel(image.format);

  // Along the rows first: every source row to the output's width.
  std::vector<float> wide(std::size_t{width} * image.height * channels);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const unsigned char* source = image.row(y);
    float* target = wide.data() + std::size_t{y} * width * channels;
    for (std::uint32_t x = 0; x < width; ++x) {
      const Span& span = columns[x];
      for (std::size_t c = 0; c < channels; ++c) {
        float sum = 0;
        for (std::size_t k = 0; k < span.weights.size(); ++k) {
          sum += span.weights[k] * source[(span.first + k) * channels + c];
        }
        target[x * channels + c] = sum;
      }
    }
  }

  // Then down the columns.
  Image out = Image::blank(width, height, image.format);
  const std::size_t row_length = std::size_t{width} * channels;
  std::vector<float> sum(row_length);
  for (std::uint32_t y = 0; y < height; ++y) {
    const Span& span = rows[y];
    std::fill(sum.begin(), sum.end(), 0.0F);
    for (std::size_t k = 0; k < span.weights.size(); ++k) {
      const float* source = wide.data() + (span.first + k) * row_length;
      for (std::size_t i = 0; i < row_length; ++i) sum[i] += span.weights[k] * source[i];
    }
    unsigned char* target = out.pixels.data() + y * row_length;
    for (std::size_t i = 0; i < row_length; ++i) target[i] = to_sample(sum[i]);
  }
  return out;
}

}  // namespace

Image resample_area(const ImageView& image, std::uint32_t width, std::uint32_t height) {
  assert(width > 0 && height > 0 && image.width > 0 && image.height > 0);
  return resample(image, area_spans(image.width, width), area_spans(image.height, height));
}

Image resample_triangle(const ImageView& image, std::uint32_t width, std::uint32_t height) {
  assert(width > 0 && height > 0 && image.width > 0 && image.height > 0);
  return resample(image, triangle_spans(image.width, width), triangle_spans(image.height, height));
}

}  // namespace mq::imaging
