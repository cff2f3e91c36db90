// The program's one PNG encoder, over libpng: 8-bit RGB or RGBA, written row
// by row straight from the caller's pixels (no copy of the image), tuned for
// speed over size: zlib's fastest level, each row filtered with "sub" or
// "up", whichever libpng expects to compress better. Screenshots of a
// desktop are large and mostly flat, which these settings suit.
//
// An image with a width or height of 0 has no PNG form and is refused with a
// text saying so; so is one wider or taller than PNG's limit of 2^31 - 1.
//
// Thread-safety: every call has its own encoder; safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "imaging/image.hpp"

namespace mq::imaging {

// The PNG file of `image`, in memory.
base::Result<std::vector<unsigned char>, std::string> encode_png(const ImageView& image);

// Writes the PNG file of `image` to the open descriptor `fd` from its current
// position; a failed write fails with the system's text. The descriptor is
// neither synced nor closed.
base::Result<void, std::string> write_png(int fd, const ImageView& image);

// Row y's bytes (width × bytes per pixel), valid until the next call; null
// stops the encoding ("the rows ran out").
using RowSource = std::function<const unsigned char*(std::uint32_t y)>;

// As write_png, for a picture never held whole: rows are asked for one at a
// time, top to bottom.
base::Result<void, std::string> write_png_rows(int fd, std::uint32_t width, std::uint32_t height, PixelFormat format,
                                               const RowSource& rows);

}  // namespace mq::imaging
