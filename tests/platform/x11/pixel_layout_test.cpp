// X image pixels to RGBA8, for the layouts X servers use.
#include "platform/x11/pixel_layout.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mq::platform::x11 {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PixelLayoutTest, ConvertsEachLayoutToRgba) {
  struct Case {
    std::string name;
    PixelLayout layout;
    Bytes pixel;  // one pixel as the server stores it
    Bytes rgba;
  };
  const Case cases[] = {
      {"BGRX", {32, false, 0xFF0000, 0xFF00, 0xFF}, {0x30, 0x20, 0x10, 0x99}, {0x10, 0x20, 0x30, 0xFF}},
      {"BGRX big-endian", {32, true, 0xFF0000, 0xFF00, 0xFF}, {0x99, 0x10, 0x20, 0x30}, {0x10, 0x20, 0x30, 0xFF}},
      {"RGBX", {32, false, 0xFF, 0xFF00, 0xFF0000}, {0x10, 0x20, 0x30, 0x00}, {0x10, 0x20, 0x30, 0xFF}},
      // 10 bits a channel keep their top 8.
      {"30-bit", {32, false, 0x3FF00000, 0xFFC00, 0x3FF}, {0xFF, 0x03, 0x00, 0x20}, {0x80, 0x00, 0xFF, 0xFF}},
      // 5-6-5: high bits repeated into the low ones.
      {"16-bit red", {16, false, 0xF800, 0x7E0, 0x1F}, {0x00, 0xF8}, {0xFF, 0x00, 0x00, 0xFF}},
      {"16-bit mixed", {16, false, 0xF800, 0x7E0, 0x1F}, {0x30, 0x84}, {0x84, 0x86, 0x84, 0xFF}},
      {"16-bit big-endian", {16, true, 0xF800, 0x7E0, 0x1F}, {0x84, 0x30}, {0x84, 0x86, 0x84, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(check_layout(c.layout));
    // Two rows of one pixel each, 4 bytes of padding after every row.
    const std::size_t stride = c.pixel.size() + 4;
    Bytes source(stride * 2, 0xEE);
    std::copy(c.pixel.begin(), c.pixel.end(), source.begin());
    std::copy(c.pixel.begin(), c.pixel.end(), source.begin() + static_cast<std::ptrdiff_t>(stride));
    Bytes rgba(8);
    to_rgba(c.layout, source.data(), stride, 1, 2, rgba.data());
    EXPECT_EQ(Bytes(rgba.begin(), rgba.begin() + 4), c.rgba);
    EXPECT_EQ(Bytes(rgba.begin() + 4, rgba.end()), c.rgba);
  }
}

// The usual layout goes four pixels at a time, then one by one.
TEST(PixelLayoutTest, WideRowsOfTheUsualLayout) {
  const std::uint32_t width = 9, height = 2;
  const std::size_t stride = width * 4 + 8;
  Bytes source(stride * height);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 37 + 11);
  Bytes rgba(width * height * 4);
  to_rgba(PixelLayout{}, source.data(), stride, width, height, rgba.data());
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* in = source.data() + y * stride + x * 4;
      const std::uint8_t* out = rgba.data() + (y * width + x) * 4;
      EXPECT_EQ(Bytes(out, out + 4), (Bytes{in[2], in[1], in[0], 0xFF})) << x << "," << y;
    }
  }
}

TEST(PixelLayoutTest, RefusesLayoutsItCannotRead) {
  const PixelLayout refused[] = {
      {24, false, 0xFF0000, 0xFF00, 0xFF},     // packed 24-bit pixels
      {8, false, 0xE0, 0x1C, 0x3},             // 8-bit pixels
      {32, false, 0xFF0000, 0xFF0000, 0xFF},   // overlapping masks
      {32, false, 0xF0F000, 0xFF00, 0xFF},     // a mask with a gap
      {16, false, 0xF8000, 0x7E0, 0x1F},       // beyond the pixel
      {32, false, 0, 0xFF00, 0xFF},            // a channel missing
  };
  for (const PixelLayout& l : refused) {
    const auto checked = check_layout(l);
    ASSERT_FALSE(checked) << l.bits_per_pixel << " " << l.red_mask;
    EXPECT_TRUE(checked.error().ends_with("are not supported")) << checked.error();
  }
}

}  // namespace
}  // namespace mq::platform::x11
