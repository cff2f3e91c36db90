/*
 * Encodes images to PNG in memory and to a file descriptor. The results are read back by libpng
 * itself or by decode_image and must match exactly, since PNG is lossless. Views with a stride,
 * empty sizes and a descriptor that can't be written are covered as well.
 */
#include "imaging/png.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>

#include "imaging/decode.hpp"
#include "imaging/samples.hpp"

namespace mq::imaging {
namespace {

using testing::pattern;

// What libpng itself reads back: the header's fields and the pixels.
struct Read {
  // Bit depth and colour type are worked out from libpng's format flags in read_png, not copied
  // from the header.
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0;
  std::vector<unsigned char> pixels;
};

Read read_png(const std::vector<unsigned char>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Read out;
  // Fills in the size and format from the header, which the lines below and PNG_IMAGE_SIZE depend
  // on.
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) << image.message;
  out.width = image.width;
  out.height = image.height;
  // Looks only at the alpha flag, so a grey PNG would be reported as RGB here too.
  out.color_type = image.format & PNG_FORMAT_FLAG_ALPHA ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  out.bit_depth = image.format & PNG_FORMAT_FLAG_LINEAR ? 16 : 8;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  // The format is left as libpng set it, so the samples arrive unconverted; the zero stride packs
  // the rows like those of an Image.
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) << image.message;
  return out;
}

TEST(PngTest, RgbAndRgbaRoundTripExactly) {
  for (PixelFormat format : {PixelFormat::Rgb8, PixelFormat::Rgba8}) {
    const Image image = pattern(123, 45, format);
    auto png = encode_png(image.view());
    ASSERT_TRUE(png) << png.error();
    const Read read = read_png(*png);
    EXPECT_EQ(read.width, 123u);
    EXPECT_EQ(read.height, 45u);
    EXPECT_EQ(read.bit_depth, 8);
    EXPECT_EQ(read.color_type, format == PixelFormat::Rgb8 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(read.pixels, image.pixels);
  }
}

// A view into a larger buffer (rows padded, as a capture's are) encodes only
// its own pixels.
TEST(PngTest, AStridedViewEncodesItsRowsOnly) {
  const Image wide = pattern(10, 4, PixelFormat::Rgba8);
  // Takes the left 6 of 10 pixels: each row has 24 bytes to encode, and the next one starts 40
  // bytes on.
  const ImageView left{6, 4, PixelFormat::Rgba8, wide.stride(), wide.pixels.data()};
  auto png = encode_png(left);
  ASSERT_TRUE(png) << png.error();
  auto back = decode_image(*png);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->width, 6u);
  // Row y starts at 24 * y in the decoded image but at 40 * y in the wide one, so any leaked
  // padding would shift the later rows.
  for (std::uint32_t y = 0; y < 4; ++y) {
    EXPECT_TRUE(std::equal(back->pixels.begin() + y * back->stride(), back->pixels.begin() + (y + 1) * back->stride(),
                           wide.pixels.begin() + y * wide.stride()))
        << "row " << y;
  }
}

TEST(PngTest, AnImageWithoutPixelsIsRefused) {
  // Far less than a 20-byte row, so the refusal must come before any pixel is read.
  const unsigned char pixel[4] = {};
  for (auto [w, h] : {std::pair{0u, 0u}, {0u, 5u}, {5u, 0u}}) {
    auto png = encode_png({w, h, PixelFormat::Rgba8, 20, pixel});
    ASSERT_FALSE(png);
    EXPECT_EQ(png.error(), "cannot encode an image of " + std::to_string(w) + " × " + std::to_string(h) +
                               " pixels: PNG needs at least one pixel");
  }
}

TEST(PngTest, WritesToADescriptorAndReportsItsFailure) {
  const Image image = pattern(300, 200, PixelFormat::Rgb8);
  // A writable array, because mkstemp replaces the X's with the name it chose.
  char name[] = "/tmp/mq_png_XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(write_png(fd, image.view()));
  ::close(fd);
  std::FILE* file = std::fopen(name, "rb");
  // One MiB is ample: the raw pixels take 300 * 200 * 3 = 180000 bytes. The resize then cuts the
  // buffer to what was read.
  std::vector<unsigned char> bytes(1 << 20);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  ::unlink(name);
  // Both routes must produce the same bytes, not merely the same picture.
  EXPECT_EQ(bytes, *encode_png(image.view()));

  // Every write to this device fails with ENOSPC, which is error 28 on Linux.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  auto failed = write_png(full, image.view());
  ::close(full);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "PNG encoding failed: No space left on device (os error 28)");
}

}  // namespace
}  // namespace mq::imaging
