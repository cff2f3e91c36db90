// Pixel-format conversions between the layouts of image.hpp.
//
// Thread-safety: pure functions.
#pragma once

#include "imaging/image.hpp"

namespace mq::imaging {

// The image as 8-bit RGB: an alpha channel is dropped (not blended), so a
// transparent pixel keeps the colour it carries underneath.
Image to_rgb8(const ImageView& image);

}  // namespace mq::imaging
