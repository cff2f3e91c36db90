// Lossless WebP encoding through libwebp: a saved screenshot keeps every
// pixel, alpha included.
//
// Thread-safety: every call has its own encoder; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "imaging/image.hpp"

namespace mq::imaging {

// The lossless WebP file of `image`, in memory. An empty image, one larger
// than WebP's 16383 pixels per side, or a failing encoder gives an error text.
base::Result<std::vector<unsigned char>, std::string> encode_webp_lossless(const ImageView& image);

}  // namespace mq::imaging
