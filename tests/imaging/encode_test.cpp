/*
 * Encodes images to WebP and JPEG and reads the results back with decode_image. Lossless WebP has
 * to return identical pixels, while JPEG is compared within a tolerance. Sizes just outside each
 * format's range must be refused with an error that names the range.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "imaging/decode.hpp"
#include "imaging/jpeg.hpp"
#include "imaging/samples.hpp"
#include "imaging/webp.hpp"

namespace mq::imaging {
namespace {

using testing::pattern;

TEST(WebpTest, LosslessRoundTripKeepsEveryPixelAndAlpha) {
  for (PixelFormat format : {PixelFormat::Rgb8, PixelFormat::Rgba8}) {
    Image image = pattern(37, 11, format);
    if (format == PixelFormat::Rgba8) {
      // Varies alpha from pixel to pixel: offset 3 gives 15, 7 gives 35, and 55 gives 275, which
      // wraps to 19. The offsets are never multiples of 4, so alpha is never 0; a WebP encoder may
      // discard the colour under fully transparent pixels.
      for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = static_cast<unsigned char>(i * 5);
    }
    auto bytes = encode_webp_lossless(image.view());
    ASSERT_TRUE(bytes) << bytes.error();
    auto decoded = decode_image(*bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, image);
  }
}

TEST(WebpTest, ReadsPaddedRows) {
  const Image image = pattern(5, 3, PixelFormat::Rgb8);
  // Each 20-byte row holds 15 bytes of pixels and five of filler. An encoder that ignored the
  // stride would take 0xEE bytes for pixels and fail the comparison.
  std::vector<unsigned char> padded(3 * 20, 0xEE);
  for (std::uint32_t y = 0; y < 3; ++y) std::copy_n(image.view().row(y), 15, padded.begin() + y * 20);
  auto bytes = encode_webp_lossless({5, 3, PixelFormat::Rgb8, 20, padded.data()});
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*decode_image(*bytes), image);
}

TEST(EncodeTest, SizesOutsideTheFormatsAreRefused) {
  // Four bytes stand behind views that claim far more, so a size must be refused before any pixel
  // is read. 16384 and 65536 are each one past the largest side allowed.
  const unsigned char pixel[4]{};
  for (ImageView view : {ImageView{0, 1, PixelFormat::Rgba8, 0, pixel}, ImageView{1, 0, PixelFormat::Rgba8, 4, pixel},
                         ImageView{16384, 1, PixelFormat::Rgba8, 4, pixel}}) {
    auto webp = encode_webp_lossless(view);
    ASSERT_FALSE(webp);
    EXPECT_NE(webp.error().find("WebP needs 1 to 16383 per side"), std::string::npos);
  }
  for (ImageView view : {ImageView{0, 1, PixelFormat::Rgb8, 0, pixel}, ImageView{1, 65536, PixelFormat::Rgb8, 0, pixel}}) {
    auto jpeg = encode_jpeg(view);
    ASSERT_FALSE(jpeg);
    EXPECT_NE(jpeg.error().find("JPEG needs 1 to 65535 per side"), std::string::npos);
  }
}

TEST(JpegTest, DropsAlphaAndKeepsColoursCloseAtQuality75) {
  // Flat blocks survive JPEG nearly unchanged; transparent pixels keep the
  // colour underneath (dropped, not blended with anything).
  Image image = Image::blank(32, 16, PixelFormat::Rgba8);
  // The colour changes at x = 16, a multiple of JPEG's 8-pixel block, so no block mixes both
  // colours. Alpha changes separately at y = 8.
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      unsigned char* p = image.pixels.data() + (y * 32 + x) * 4;
      p[0] = x < 16 ? 200 : 20;
      p[1] = 100;
      p[2] = x < 16 ? 30 : 220;
      p[3] = y < 8 ? 0 : 255;
    }
  }
  auto bytes = encode_jpeg(image.view());
  ASSERT_TRUE(bytes) << bytes.error();
  ASSERT_GE(bytes->size(), 3U);
  EXPECT_EQ((*bytes)[0], 0xFF);
  EXPECT_EQ((*bytes)[1], 0xD8);
  auto decoded = decode_image(*bytes);
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->format, PixelFormat::Rgb8);
  ASSERT_EQ(decoded->width, 32U);
  ASSERT_EQ(decoded->height, 16U);
  // The four points cover both colours, each once with alpha 0 (row 2) and once opaque (row 13),
  // away from the colour edge.
  for (std::uint32_t y : {2U, 13U}) {
    for (std::uint32_t x : {3U, 28U}) {
      const unsigned char* got = decoded->pixels.data() + (y * 32 + x) * 3;
      const unsigned char* want = image.pixels.data() + (y * 32 + x) * 4;
      // The offsets differ because the decoded image has three bytes a pixel and the source four;
      // only the colour channels are compared.
      for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(got[c] - want[c]), 6) << x << "," << y << " channel " << c;
    }
  }
}

}  // namespace
}  // namespace mq::imaging
