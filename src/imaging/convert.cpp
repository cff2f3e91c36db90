/*
 * Copies an image row by row into a new RGB one: rows already in RGB go over whole, while
 * four-byte pixels are copied singly, leaving out the fourth byte.
 */
#include "imaging/convert.hpp"

#include <cstring>

namespace mq::imaging {

Image to_rgb8(const ImageView& image) {
  Image out = Image::blank(image.width, image.height, PixelFormat::Rgb8);
  unsigned char* dst = out.pixels.data();
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const unsigned char* src = image.row(y);
    if (image.format == PixelFormat::Rgb8) {
      std::memcpy(dst, src, out.stride());
      dst += out.stride();
      continue;
    }
    for (std::uint32_t x = 0; x < image.width; ++x, src += 4, dst += 3) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
  return out;
}

}  // namespace mq::imaging
