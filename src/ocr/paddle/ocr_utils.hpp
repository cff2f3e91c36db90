// Image work of the model pipeline, all on 8-bit RGB images: the resampling
// every network's input goes through, padding, turns, the perspective crop of
// one detected line, the normalised input tensor, and the mean of a map
// under a mask.
//
// Our own code rather than an image library's: the networks were trained on
// inputs made by exactly these steps (filter, rounding, sampling), and the
// boxes' geometry depends on them.
//
// Thread-safety: pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/image.hpp"

namespace mq::ocr::paddle {

struct Point {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A network's input: 32-bit floats of shape batch × 3 × height × width,
// channel 0 red, 1 green, 2 blue, stored contiguously in that order.
struct Tensor {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> values;
  std::uint32_t batch = 1;
};

// Separable triangle (linear) filter, support one source pixel widened by
// the reduction factor when shrinking; results rounded and clamped to
// 0..255. Vertical pass first, kept in floats, then horizontal. The same
// size gives a copy; an empty source gives a white image of the target size.
imaging::Image resize(const imaging::Image& rgb, std::uint32_t width, std::uint32_t height);

// A white border of `padding` pixels around the image.
imaging::Image make_padding(const imaging::Image& rgb, std::uint32_t padding);

imaging::Image rotate_180(const imaging::Image& rgb);
// Output pixel (x', y') takes input pixel (width − 1 − y', x').
imaging::Image rotate_90_ccw(const imaging::Image& rgb);

// The line inside the four corners (top-left, top-right, bottom-right,
// bottom-left; at least four points) as an upright image of
// trunc(|P0P1|) × trunc(|P0P3|): the perspective straightened by sampling
// each output pixel's centre at the nearest source pixel (white outside the
// corners' bounding rectangle), turned a quarter counter-clockwise when its
// height is at least 3/2 of its width. None when no projective transform
// maps the corners onto that rectangle (a zero side, three corners on a
// line).
std::optional<imaging::Image> crop_text_box(const imaging::Image& rgb, const std::vector<Point>& corners);

// value = scale[c] × sample − mean[c] × scale[c], in 32-bit floats.
Tensor image_to_tensor(const imaging::Image& rgb, const std::array<float, 3>& means,
                       const std::array<float, 3>& scales);

// The same values written as image `slot` of a batch, top-left aligned; an
// image narrower or lower than the tensor leaves the rest of its slot as it
// was (0 in a new tensor: the mid grey the networks were trained to see as
// padding), a larger one is cut at the tensor's size.
void put_image(Tensor& tensor, std::size_t slot, const imaging::Image& rgb, const std::array<float, 3>& means,
               const std::array<float, 3>& scales);

// The mean of `map` (width × height floats, row by row) over the non-zero
// pixels of `mask` (same size), summed row by row in 32-bit floats; 0 when
// the mask has none.
float box_helper(const std::vector<float>& map, const std::vector<std::uint8_t>& mask);

}  // namespace mq::ocr::paddle
