// JPEG encoding through GdkPixbuf's jpeg saver, at the quality the program
// uses for previews and saved captures (75). JPEG has no alpha channel: an
// RGBA image loses it (dropped, not blended), as to_rgb8 does.
//
// Thread-safety: every call has its own pixel buffer; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "imaging/image.hpp"

namespace mq::imaging {

inline constexpr int kJpegQuality = 75;

// The JPEG file of `image`, in memory. An empty image, one larger than JPEG's
// 65535 pixels per side, or a failing saver gives an error text.
base::Result<std::vector<unsigned char>, std::string> encode_jpeg(const ImageView& image);

}  // namespace mq::imaging
