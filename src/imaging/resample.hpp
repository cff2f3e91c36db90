// Resampling by area averaging: each output pixel is the mean of the source
// area it covers, partly covered source pixels weighted by the part covered.
// Shrinking averages many pixels (no aliasing, as thumbnails need);
// enlarging spreads each source pixel over the output pixels it covers.
// Channels are averaged independently (alpha is not premultiplied), and the
// output keeps the source's pixel format.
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

}  // namespace mq::imaging
