/*
 * Checks the image geometry and tensor steps of the text recognition on small pictures made in
 * memory, so that the expected bytes and sizes can be worked out by hand. Where position matters,
 * a picture from gradient goes through one function and pixel finds the bytes to compare. Its
 * colours tell where a pixel came from, so a shift, a turn or a swapped channel shows as a
 * mismatch. No network is loaded and the tests share no state.
 */
#include "ocr/paddle/ocr_utils.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "ocr/paddle/ocr_lite.hpp"

namespace mq::ocr::paddle {
namespace {

using imaging::Image;
using imaging::PixelFormat;

// Every pixel distinct: (x, y, x ^ y) modulo 256.
Image gradient(std::uint32_t width, std::uint32_t height) {
  Image image = Image::blank(width, height, PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      // Widening y first keeps the product in std::size_t, where 32 bits could wrap. Rows follow
      // each other without gaps, three bytes to a pixel.
      unsigned char* p = image.pixels.data() + (std::size_t{y} * width + x) * 3;
      p[0] = static_cast<unsigned char>(x), p[1] = static_cast<unsigned char>(y), p[2] = static_cast<unsigned char>(x ^ y);
    }
  return image;
}

// Points into the image's own buffer without a bounds check: x and y must lie inside, and the
// image must outlive the pointer.
const unsigned char* pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
  return image.pixels.data() + (std::size_t{y} * image.width + x) * 3;
}

TEST(ResizeTest, KeepsFlatColoursAndCopiesTheSameSize) {
  Image flat = Image::blank(37, 11, PixelFormat::Rgb8);
  for (std::size_t i = 0; i < flat.pixels.size(); i += 3) flat.pixels[i] = 200, flat.pixels[i + 1] = 17, flat.pixels[i + 2] = 255;
  // Enlarging, shrinking, and stretching the height alone: weights that did not sum to one would
  // darken or brighten the flat colour.
  for (auto [w, h] : {std::pair{192u, 48u}, std::pair{5u, 3u}, std::pair{37u, 48u}}) {
    const Image out = resize(flat, w, h);
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    for (std::size_t i = 0; i < out.pixels.size(); i += 3)
      ASSERT_EQ((std::array{out.pixels[i], out.pixels[i + 1], out.pixels[i + 2]}),
                (std::array<unsigned char, 3>{200, 17, 255}));
  }
  const Image g = gradient(20, 10);
  EXPECT_EQ(resize(g, 20, 10), g);
}

TEST(ResizeTest, HalvingWidensTheTriangleOverTwoSourcePixels) {
  // A row 0, 100, 200, 100 shrunk to two pixels. The first output's centre
  // lies on source position 1.0: the pixels at 0, 1 and 2 weigh 0.75, 0.75
  // and 0.25 (distance over the widened support of 2), giving 125 / 1.75.
  // The second's pixels 1, 2, 3 weigh 0.25, 0.75, 0.75: 250 / 1.75.
  Image row = Image::blank(4, 1, PixelFormat::Rgb8);
  const unsigned char values[] = {0, 100, 200, 100};
  for (int i = 0; i < 4; ++i) row.pixels[i * 3] = values[i];
  const Image out = resize(row, 2, 1);
  // 125 / 1.75 is 71.43 and 250 / 1.75 is 142.86, so results round to the nearest; cutting off
  // would give 142.
  EXPECT_EQ(out.pixels[0], 71);
  EXPECT_EQ(out.pixels[3], 143);
}

TEST(PaddingTest, AWhiteBorderAroundTheImage) {
  const Image g = gradient(3, 2);
  const Image padded = make_padding(g, 2);
  // The border counts on both sides: 3 + 2 * 2 wide and 2 + 2 * 2 high, with the original starting
  // at (2, 2).
  ASSERT_EQ(padded.width, 7u);
  ASSERT_EQ(padded.height, 6u);
  EXPECT_EQ(pixel(padded, 0, 0)[0], 255);
  EXPECT_EQ(pixel(padded, 6, 5)[2], 255);
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 3; ++x)
      EXPECT_EQ(std::memcmp(pixel(padded, x + 2, y + 2), pixel(g, x, y), 3), 0);
  EXPECT_EQ(make_padding(g, 0), g);
}

TEST(CropTextBoxTest, AnAxisAlignedBoxIsTheImagesOwnPixels) {
  const Image g = gradient(200, 60);
  // Corners run clockwise from the top-left. The far edges are exclusive: 110 - 10 gives 100
  // columns, the last being source column 109.
  const auto crop = crop_text_box(g, {{10, 10}, {110, 10}, {110, 40}, {10, 40}});
  ASSERT_TRUE(crop);
  ASSERT_EQ(crop->width, 100u);
  ASSERT_EQ(crop->height, 30u);
  for (std::uint32_t y = 0; y < 30; ++y)
    for (std::uint32_t x = 0; x < 100; ++x)
      ASSERT_EQ(std::memcmp(pixel(*crop, x, y), pixel(g, x + 10, y + 10), 3), 0) << x << "," << y;
}

TEST(CropTextBoxTest, ABoxAtLeastHalfAgainAsTallAsWideIsTurned) {
  const Image g = gradient(100, 100);
  // 30 high by 20 wide is exactly 1.5, which already turns; 29 by 20 below is 1.45 and stays
  // upright.
  const auto tall = crop_text_box(g, {{10, 10}, {30, 10}, {30, 40}, {10, 40}});
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->width, 30u);
  EXPECT_EQ(tall->height, 20u);
  // Counter-clockwise: the output's top-left is the box's top-right.
  EXPECT_EQ(std::memcmp(pixel(*tall, 0, 0), pixel(g, 29, 10), 3), 0);
  EXPECT_EQ(std::memcmp(pixel(*tall, 29, 19), pixel(g, 10, 39), 3), 0);

  const auto short_one = crop_text_box(g, {{10, 10}, {30, 10}, {30, 39}, {10, 39}});
  ASSERT_TRUE(short_one);
  EXPECT_EQ(short_one->width, 20u);
  EXPECT_EQ(short_one->height, 29u);
}

TEST(CropTextBoxTest, DegenerateCornersGiveNoCrop) {
  const Image g = gradient(50, 50);
  EXPECT_FALSE(crop_text_box(g, {{10, 10}, {10, 10}, {10, 30}, {10, 30}}));   // no width
  EXPECT_FALSE(crop_text_box(g, {{10, 10}, {20, 20}, {30, 30}, {5, 30}}));    // three on a line
  EXPECT_FALSE(crop_text_box(g, {{10, 10}, {20, 10}, {20, 20}}));             // three corners
}

TEST(TensorTest, AWhitePixelUnderEachNetworksConstants) {
  Image white = Image::blank(1, 1, PixelFormat::Rgb8);
  std::fill(white.pixels.begin(), white.pixels.end(), 255);
  // The mean is taken off before the factor applies: red gives (255 - 123.675) * 0.017124753 =
  // 2.2489.
  const Tensor det = image_to_tensor(white, {123.675f, 116.28f, 103.53f}, {0.017124753f, 0.017507002f, 0.017429195f});
  ASSERT_EQ(det.values.size(), 3u);
  EXPECT_NEAR(det.values[0], 2.2489, 1e-4);
  EXPECT_NEAR(det.values[1], 2.4286, 1e-4);
  EXPECT_NEAR(det.values[2], 2.6400, 1e-4);
  const Tensor rec = image_to_tensor(white, {127.5f, 127.5f, 127.5f}, {0.007843138f, 0.007843138f, 0.007843138f});
  for (float v : rec.values) EXPECT_NEAR(v, 1.0, 1e-6);
}

TEST(TensorTest, ChannelsArePlanesInRedGreenBlueOrder) {
  const Image g = gradient(3, 2);
  const Tensor t = image_to_tensor(g, {0, 0, 0}, {1, 1, 1});
  ASSERT_EQ(t.values.size(), 18u);
  // A plane holds 6 values here, so the index is plane * 6 + y * 3 + x.
  EXPECT_EQ(t.values[1], 1.0f);       // red of (1, 0)
  EXPECT_EQ(t.values[6 + 3], 1.0f);   // green of (0, 1)
  EXPECT_EQ(t.values[12 + 4], 0.0f);  // blue of (1, 1): 1 ^ 1
  EXPECT_TRUE(image_to_tensor(Image::blank(0, 5, PixelFormat::Rgb8), {0, 0, 0}, {1, 1, 1}).values.empty());
}

TEST(DetectionSizeTest, SidesAreMultiplesOf32AroundTheLongSide) {
  struct Case {
    std::uint32_t w, h, dst_w, dst_h;
  };
  // The 3000x1000 case agrees with a long side cut to 1024 plus 100 of padding: 1100 * 1124 / 3100
  // = 398.8, which comes down to 384.
  for (const Case c : {Case{1, 1, 96, 96}, Case{3000, 1000, 1120, 384}, Case{1920, 1080, 1120, 640},
                       Case{100, 20, 192, 96}}) {
    const ScaleParam s = scale_param(c.w, c.h, 50, 1024);
    EXPECT_EQ(s.src_width, c.w + 100);
    EXPECT_EQ(s.dst_width, c.dst_w) << c.w << "x" << c.h;
    EXPECT_EQ(s.dst_height, c.dst_h) << c.w << "x" << c.h;
  }
  struct Fit {
    float v;
    std::uint32_t out;
  };
  // Rounds down to a multiple of 32, except that a value between 0 and 32 rises to 32. Zero and
  // negatives give 0, and a value too large for 32 bits stops at 2^32 - 32.
  for (const Fit f : {Fit{0, 0}, Fit{-3, 0}, Fit{31.9f, 32}, Fit{63, 32}, Fit{64, 64}, Fit{95, 64}, Fit{398.8f, 384},
                      Fit{1e10f, 4294967264u}})
    EXPECT_EQ(fit(f.v), f.out) << f.v;
}

TEST(BoxHelperTest, TheMeanUnderTheMask) {
  EXPECT_FLOAT_EQ(box_helper({0.2f, 0.4f, 0.9f, 1.0f}, {1, 1, 0, 0}), 0.3f);
  // An empty mask gives 0 instead of dividing by zero.
  EXPECT_FLOAT_EQ(box_helper({0.2f, 0.4f}, {0, 0}), 0.0f);
}

}  // namespace
}  // namespace mq::ocr::paddle
