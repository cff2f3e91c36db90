/*
 * Checks the image's size, passes its pixels to libwebp's one-call lossless encoder for RGBA or
 * RGB, and returns the file as a vector the caller owns.
 */
#include "imaging/webp.hpp"

#include <webp/encode.h>

#include <fmt/format.h>

namespace mq::imaging {

base::Result<std::vector<unsigned char>, std::string> encode_webp_lossless(const ImageView& image) {
  // Comes first because the casts to int below rely on it: a width or height within the limit fits
  // an int.
  if (image.width == 0 || image.height == 0 || image.width > WEBP_MAX_DIMENSION ||
      image.height > WEBP_MAX_DIMENSION) {
    return base::unexpected(fmt::format("cannot encode an image of {} × {} pixels: WebP needs 1 to {} per side",
                                        image.width, image.height, WEBP_MAX_DIMENSION));
  }
  // Starts null so that the failure path can hand it to WebPFree even when the encoder allocated
  // nothing.
  std::uint8_t* output = nullptr;
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  const int stride = static_cast<int>(image.stride);
  const std::size_t size = image.format == PixelFormat::Rgba8
                               ? WebPEncodeLosslessRGBA(image.pixels, width, height, stride, &output)
                               : WebPEncodeLosslessRGB(image.pixels, width, height, stride, &output);
  if (size == 0) {
    WebPFree(output);
    return base::unexpected(std::string("the WebP encoder failed (out of memory?)"));
  }
  std::vector<unsigned char> bytes(output, output + size);
  WebPFree(output);
  return bytes;
}

}  // namespace mq::imaging
