// Two separable resamplers, each keeping the source's pixel format and
// treating channels independently (alpha is not premultiplied).
//
// Area averaging: each output pixel is the mean of the source
// area it covers, partly covered source pixels weighted by the part covered.
// Shrinking averages many pixels (no aliasing, as thumbnails need);
// enlarging spreads each source pixel over the output pixels it covers.
//
// Triangle (tent) filtering: each output pixel weighs the source pixels
// around its centre by distance, the tent one source pixel wide when
// enlarging (bilinear) and widened to the shrink ratio when shrinking, so
// every source pixel still counts (the GIF recordings' fitting).
//
// Thread-safety: pure function.
#pragma once

#include <cstdint>

#include "imaging/image.hpp"

namespace mq::imaging {

// `image` resampled to width × height, both at least 1 (and the source not
// empty). Cost: O(source pixels + output pixels); memory: one intermediate
// image of the output's width and the source's height.
Image resample_area(const ImageView& image, std::uint32_t width, std::uint32_t height);
// The same contract and cost, with the triangle filter.
Image resample_triangle(const ImageView& image, std::uint32_t width, std::uint32_t height);

}  // namespace mq::imaging
