/*
 * Pixel work between the networks: resizing, padding, turning, cutting boxes out upright and
 * filling input tensors. Images are handled as packed rows of three bytes per pixel with no gap
 * between rows, and the offset arithmetic throughout depends on that. Tensors instead hold one
 * full plane per channel, and put_image converts between the two layouts. The functions that
 * produce images return new ones and leave their input alone.
 */
#include "ocr/paddle/ocr_utils.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mq::ocr::paddle {
namespace {

using imaging::Image;
using imaging::PixelFormat;

constexpr std::size_t kChannels = 3;

Image white(std::uint32_t width, std::uint32_t height) {
  Image out = Image::blank(width, height, PixelFormat::Rgb8);
  std::fill(out.pixels.begin(), out.pixels.end(), 255);
  return out;
}

// The weights of one output position along an axis of `in` samples.
struct Taps {
  // Input index that weights[0] applies to; weights[k] belongs to sample first + k.
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// Builds a triangle filter for each output position. When shrinking, the triangle widens by the
// ratio so that every input sample contributes; when enlarging it keeps radius 1, which is linear
// interpolation. For 4 samples to 2, position 0 has centre 1 and covers samples 0 to 2 with raw
// weights 0.75, 0.75 and 0.25, normalised to about 0.43, 0.43 and 0.14. `in` must be at least 1.
std::vector<Taps> filter_taps(std::uint32_t in, std::uint32_t out) {
  std::vector<Taps> taps(out);
  const float ratio = static_cast<float>(in) / static_cast<float>(out);
  const float sratio = ratio < 1.0f ? 1.0f : ratio;
  const float support = 1.0f * sratio;
  for (std::uint32_t o = 0; o < out; ++o) {
    const float centre = (static_cast<float>(o) + 0.5f) * ratio;
    // The clamps keep the range inside the input and at least one sample wide.
    const auto left = static_cast<std::int64_t>(
        std::clamp<double>(std::floor(centre - support), 0.0, static_cast<double>(in) - 1));
    const auto right = static_cast<std::int64_t>(
        std::clamp<double>(std::ceil(centre + support), static_cast<double>(left) + 1, static_cast<double>(in)));
    // Sample i has its centre at i + 0.5, so half a sample comes off to compare with plain
    // indexes.
    const float at = centre - 0.5f;
    Taps& t = taps[o];
    t.first = static_cast<std::uint32_t>(left);
    float sum = 0;
    for (std::int64_t i = left; i < right; ++i) {
      const float x = std::fabs((static_cast<float>(i) - at) / sratio);
      const float w = x < 1.0f ? 1.0f - x : 0.0f;
      t.weights.push_back(w);
      sum += w;
    }
    // Dividing by the sum keeps brightness constant, also at the edges where part of the triangle
    // is cut off.
    if (sum != 0)
      for (float& w : t.weights) w /= sum;
  }
  return taps;
}

}  // namespace

// Filters columns first and rows second, with floats in between so that rounding happens once, at
// the end.
Image resize(const Image& rgb, std::uint32_t width, std::uint32_t height) {
  if (rgb.width == width && rgb.height == height) return rgb;
  // Has to precede filter_taps, which would otherwise divide by zero or clamp to an inverted
  // range.
  if (rgb.empty() || width == 0 || height == 0) return white(width, height);

  // Vertical pass: rgb.width × height floats.
  const std::vector<Taps> rows = filter_taps(rgb.height, height);
  const std::size_t in_row = std::size_t{rgb.width} * kChannels;
  std::vector<float> tmp(in_row * height, 0.0f);
  for (std::uint32_t y = 0; y < height; ++y) {
    float* dst = tmp.data() + y * in_row;
    const Taps& t = rows[y];
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const float w = t.weights[k];
      const unsigned char* src = rgb.pixels.data() + (t.first + k) * in_row;
      // One weight applies to the whole row, so the channels need no separate treatment in this
      // pass.
      for (std::size_t i = 0; i < in_row; ++i) dst[i] += w * static_cast<float>(src[i]);
    }
  }

  // Horizontal pass, rounded and clamped.
  const std::vector<Taps> cols = filter_taps(rgb.width, width);
  Image out = Image::blank(width, height, PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* src = tmp.data() + y * in_row;
    unsigned char* dst = out.pixels.data() + std::size_t{y} * width * kChannels;
    for (std::uint32_t x = 0; x < width; ++x) {
      const Taps& t = cols[x];
      float acc[kChannels] = {0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = src + (t.first + k) * kChannels;
        for (std::size_t c = 0; c < kChannels; ++c) acc[c] += t.weights[k] * p[c];
      }
      // Rounds to the nearest value instead of truncating, which would darken the image slightly.
      for (std::size_t c = 0; c < kChannels; ++c)
        dst[x * kChannels + c] = static_cast<unsigned char>(std::lround(std::clamp(acc[c], 0.0f, 255.0f)));
    }
  }
  return out;
}

// Copies row by row into the middle of a white image. With a width of 3 and padding 2 the new
// width is 7, and the first source pixel lands at index 2 * 7 + 2 = 16.
Image make_padding(const Image& rgb, std::uint32_t padding) {
  if (padding == 0) return rgb;
  const std::uint32_t width = rgb.width + 2 * padding;
  Image out = white(width, rgb.height + 2 * padding);
  const std::size_t row = std::size_t{rgb.width} * kChannels;
  for (std::uint32_t y = 0; y < rgb.height; ++y)
    std::memcpy(out.pixels.data() + ((std::size_t{y} + padding) * width + padding) * kChannels,
                rgb.pixels.data() + y * row, row);
  return out;
}

// A half turn is the pixel sequence reversed: in a 3 × 2 image pixel 0 goes to place 5. Whole
// pixels are moved, so the channel order survives.
Image rotate_180(const Image& rgb) {
  Image out = Image::blank(rgb.width, rgb.height, PixelFormat::Rgb8);
  const std::size_t count = std::size_t{rgb.width} * rgb.height;
  for (std::size_t i = 0; i < count; ++i)
    std::memcpy(out.pixels.data() + (count - 1 - i) * kChannels, rgb.pixels.data() + i * kChannels, kChannels);
  return out;
}

// Width and height swap. Output row y is source column width - 1 - y read downwards, so the top
// right corner becomes the top left.
Image rotate_90_ccw(const Image& rgb) {
  Image out = Image::blank(rgb.height, rgb.width, PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < out.height; ++y)
    for (std::uint32_t x = 0; x < out.width; ++x)
      std::memcpy(out.pixels.data() + (std::size_t{y} * out.width + x) * kChannels,
                  rgb.pixels.data() + (std::size_t{x} * rgb.width + (rgb.width - 1 - y)) * kChannels, kChannels);
  return out;
}

namespace {

// Solves the 8 × 8 system of the projective transform taking src[i] to
// dst[i]; the 3 × 3 matrix with h22 = 1, or none when singular.
std::optional<std::array<double, 9>> perspective(const std::array<std::array<double, 2>, 4>& src,
                                                 const std::array<std::array<double, 2>, 4>& dst) {
  // Augmented matrix, the ninth column being the right side. Each point gives two rows, from u =
  // (h0 x + h1 y + h2) / (h6 x + h7 y + 1) and the same for v with h3 to h5, multiplied out to be
  // linear in h.
  double a[8][9] = {};
  for (int i = 0; i < 4; ++i) {
    const double x = src[i][0], y = src[i][1], u = dst[i][0], v = dst[i][1];
    double* r0 = a[2 * i];
    double* r1 = a[2 * i + 1];
    r0[0] = x, r0[1] = y, r0[2] = 1, r0[6] = -x * u, r0[7] = -y * u, r0[8] = u;
    r1[3] = x, r1[4] = y, r1[5] = 1, r1[6] = -x * v, r1[7] = -y * v, r1[8] = v;
  }
  for (int col = 0; col < 8; ++col) {
    int pivot = col;
    // The row with the largest entry becomes the pivot. Without the swap, a corner at x = 0 could
    // put a zero on the diagonal of a solvable system.
    for (int r = col + 1; r < 8; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    if (std::fabs(a[pivot][col]) < 1e-9) return std::nullopt;
    std::swap(a[pivot], a[col]);
    // Clears the column above the pivot as well as below, so the matrix ends diagonal and each
    // unknown needs one division and no back substitution.
    for (int r = 0; r < 8; ++r) {
      if (r == col) continue;
      const double f = a[r][col] / a[col][col];
      for (int c = col; c < 9; ++c) a[r][c] -= f * a[col][c];
    }
  }
  std::array<double, 9> h{};
  for (int i = 0; i < 8; ++i) h[i] = a[i][8] / a[i][i];
  h[8] = 1;
  return h;
}

// Inverse as the adjugate divided by the determinant; a determinant that is nearly zero, infinite
// or NaN gives none.
std::optional<std::array<double, 9>> invert(const std::array<double, 9>& m) {
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  const double d = 1.0 / det;
  return std::array<double, 9>{(m[4] * m[8] - m[5] * m[7]) * d, (m[2] * m[7] - m[1] * m[8]) * d,
                               (m[1] * m[5] - m[2] * m[4]) * d, (m[5] * m[6] - m[3] * m[8]) * d,
                               (m[0] * m[8] - m[2] * m[6]) * d, (m[2] * m[3] - m[0] * m[5]) * d,
                               (m[3] * m[7] - m[4] * m[6]) * d, (m[1] * m[6] - m[0] * m[7]) * d,
                               (m[0] * m[4] - m[1] * m[3]) * d};
}

float length(std::int64_t dx, std::int64_t dy) {
  const auto fx = static_cast<float>(dx), fy = static_cast<float>(dy);
  return std::sqrt(fx * fx + fy * fy);
}

}  // namespace

// Expects the corners top-left first and clockwise: the output width is the length of edge 0 to 1
// and its height that of edge 0 to 3, both truncated. If corners 0 and 1 coincide, the width is 0,
// their equations are identical and the result is none.
std::optional<Image> crop_text_box(const Image& rgb, const std::vector<Point>& corners) {
  if (corners.size() < 4) return std::nullopt;
  std::uint32_t left = corners[0].x, right = corners[0].x, top = corners[0].y, bottom = corners[0].y;
  for (const Point& p : corners) {
    left = std::min(left, p.x), right = std::max(right, p.x);
    top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  }
  // Clamping the origin first keeps the unsigned subtractions below from wrapping when a box
  // starts beyond the image.
  const std::uint32_t ox = std::min(left, rgb.width), oy = std::min(top, rgb.height);
  const std::uint32_t rw = std::min(rgb.width - ox, right - left);
  const std::uint32_t rh = std::min(rgb.height - oy, bottom - top);

  std::array<std::array<std::int64_t, 2>, 4> moved{};
  for (int i = 0; i < 4; ++i)
    moved[i] = {std::int64_t{corners[i].x} - left, std::int64_t{corners[i].y} - top};
  const auto w = static_cast<std::uint32_t>(length(moved[1][0] - moved[0][0], moved[1][1] - moved[0][1]));
  const auto h = static_cast<std::uint32_t>(length(moved[3][0] - moved[0][0], moved[3][1] - moved[0][1]));

  std::array<std::array<double, 2>, 4> src{};
  for (int i = 0; i < 4; ++i)
    src[i] = {static_cast<double>(static_cast<float>(moved[i][0])), static_cast<double>(static_cast<float>(moved[i][1]))};
  const double fw = w, fh = h;
  const auto forward = perspective(src, {{{0, 0}, {fw, 0}, {fw, fh}, {0, fh}}});
  if (!forward) return std::nullopt;
  // The inverse is used to ask, for each output pixel, where it comes from; mapping source pixels
  // forward could leave holes.
  const auto back = invert(*forward);
  if (!back) return std::nullopt;

  Image out = white(w, h);
  const auto& m = *back;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Samples at the pixel's centre, and flooring the mapped position picks the one source pixel
      // containing it, without blending.
      const double u = x + 0.5, v = y + 0.5;
      const double z = m[6] * u + m[7] * v + m[8];
      const double sx = std::floor((m[0] * u + m[1] * v + m[2]) / z);
      const double sy = std::floor((m[3] * u + m[4] * v + m[5]) / z);
      // Written as a negation so that NaN from a zero z is skipped too. Skipped pixels stay white.
      if (!(sx >= 0 && sy >= 0 && sx < rw && sy < rh)) continue;
      const std::size_t from = ((std::size_t{oy} + static_cast<std::size_t>(sy)) * rgb.width + ox +
                                static_cast<std::size_t>(sx)) * kChannels;
      std::memcpy(out.pixels.data() + (std::size_t{y} * w + x) * kChannels, rgb.pixels.data() + from, kChannels);
    }
  }
  // Tall crops are laid on their side. The halving is integer: for w = 21 the limit is 31, for w =
  // 100 it is 150.
  if (h >= (3 * w) / 2) return rotate_90_ccw(out);
  return out;
}

// The values start at zero and have room for one image, which goes in slot 0.
Tensor image_to_tensor(const Image& rgb, const std::array<float, 3>& means, const std::array<float, 3>& scales) {
  Tensor t{rgb.width, rgb.height, std::vector<float>(std::size_t{3} * rgb.width * rgb.height, 0.0f)};
  put_image(t, 0, rgb, means, scales);
  return t;
}

// Writes one image into place `slot` of a batch as scale * (value - mean), so with mean 100 and
// scale 0.01 a byte of 200 becomes 1. The tensor must already have room for slot + 1 images. A
// larger image is cut at the right and bottom; beside a smaller one the old values remain.
void put_image(Tensor& t, std::size_t slot, const Image& rgb, const std::array<float, 3>& means,
               const std::array<float, 3>& scales) {
  if (rgb.empty()) return;
  const std::size_t plane = std::size_t{t.width} * t.height;
  const std::uint32_t width = std::min(rgb.width, t.width), height = std::min(rgb.height, t.height);
  std::array<float, 3> offset{};
  for (std::size_t c = 0; c < 3; ++c) offset[c] = means[c] * scales[c];
  for (std::size_t c = 0; c < 3; ++c) {
    // Planes follow each other by image, then channel: slot 1, channel 2 starts after 5 planes.
    float* channel = t.values.data() + (slot * 3 + c) * plane;
    for (std::uint32_t y = 0; y < height; ++y) {
      const unsigned char* src = rgb.pixels.data() + std::size_t{y} * rgb.width * kChannels + c;
      float* dst = channel + std::size_t{y} * t.width;
      for (std::uint32_t x = 0; x < width; ++x) dst[x] = scales[c] * static_cast<float>(src[x * kChannels]) - offset[c];
    }
  }
}

// Mean of the map where the mask is set: values 0.2, 0.8, 0.6 under mask 0, 1, 1 give 0.7. An
// empty mask gives 0 and not a division by zero.
float box_helper(const std::vector<float>& map, const std::vector<std::uint8_t>& mask) {
  float sum = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < mask.size() && i < map.size(); ++i) {
    if (mask[i] == 0) continue;
    sum += map[i];
    ++count;
  }
  return count == 0 ? 0.0f : sum / static_cast<float>(count);
}

}  // namespace mq::ocr::paddle
