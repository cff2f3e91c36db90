#include "imaging/resample.hpp"

#include <gtest/gtest.h>

#include "imaging/samples.hpp"

namespace mq::imaging {
namespace {

Image grey_row(std::vector<unsigned char> samples, std::uint32_t width, std::uint32_t height) {
  return {width, height, PixelFormat::Rgb8, [&] {
            std::vector<unsigned char> pixels;
            for (unsigned char s : samples) pixels.insert(pixels.end(), {s, s, s});
            return pixels;
          }()};
}

std::vector<unsigned char> reds(const Image& image) {
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i < image.pixels.size(); i += bytes_per_pixel(image.format)) out.push_back(image.pixels[i]);
  return out;
}

TEST(ResampleAreaTest, EachOutputPixelIsTheMeanOfTheAreaItCovers) {
  struct Case {
    std::vector<unsigned char> source;
    std::uint32_t source_width, source_height, width, height;
    std::vector<unsigned char> expected;
  };
  const Case cases[] = {
      {{0, 100, 200, 255}, 4, 1, 2, 1, {50, 228}},                  // whole pixels per output
      {{0, 90, 180}, 3, 1, 2, 1, {30, 150}},                        // 1.5 each: 0 + 90/2, 90/2 + 180
      {{0, 60}, 2, 1, 4, 1, {0, 0, 60, 60}},                        // enlarging repeats
      {{0, 90}, 2, 1, 3, 1, {0, 45, 90}},                           // 2/3 each: the middle straddles
      {{10, 20, 30, 40}, 2, 2, 1, 1, {25}},                         // both axes
      {{10, 20, 30, 40, 50, 60}, 1, 6, 1, 2, {20, 50}},             // a column
      {{7, 8, 9}, 3, 1, 3, 1, {7, 8, 9}},                           // same size: unchanged
  };
  for (const Case& c : cases) {
    const Image source = grey_row(c.source, c.source_width, c.source_height);
    const Image out = resample_area(source.view(), c.width, c.height);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(reds(out), c.expected) << c.source_width << "x" << c.source_height << " -> " << c.width << "x" << c.height;
  }
}

TEST(ResampleAreaTest, KeepsFormatAndChannelsApartAndReadsPaddedRows) {
  // Two RGBA pixels per row in a padded buffer; the pad must not leak in.
  std::vector<unsigned char> pixels{10, 20, 30, 0,   30, 40, 50, 255, 0xEE, 0xEE,  //
                                    50, 60, 70, 100, 70, 80, 90, 155, 0xEE, 0xEE};
  const Image out = resample_area({2, 2, PixelFormat::Rgba8, 10, pixels.data()}, 1, 1);
  EXPECT_EQ(out.format, PixelFormat::Rgba8);
  EXPECT_EQ(out.pixels, (std::vector<unsigned char>{40, 50, 60, 128}));
}

TEST(ResampleTriangleTest, WeighsPixelsByDistanceOverTheShrinkRatio) {
  struct Case {
    std::vector<unsigned char> source;
    std::uint32_t source_width, source_height, width, height;
    std::vector<unsigned char> expected;
  };
  const Case cases[] = {
      // Halving: a tent two pixels wide, so the neighbours beyond count a quarter.
      {{0, 100, 200, 255}, 4, 1, 2, 1, {71, 209}},
      {{0, 60}, 2, 1, 4, 1, {0, 15, 45, 60}},  // enlarging is bilinear, edges held
      {{7, 8, 9}, 3, 1, 3, 1, {7, 8, 9}},      // same size: unchanged
      {{10, 20, 30, 40}, 2, 2, 1, 1, {25}},    // both axes
  };
  for (const Case& c : cases) {
    const Image out = resample_triangle(grey_row(c.source, c.source_width, c.source_height).view(), c.width, c.height);
    EXPECT_EQ(reds(out), c.expected) << c.source_width << "x" << c.source_height << " -> " << c.width << "x" << c.height;
  }
  // A thin, tall strip fitted to 600 rows keeps a flat colour flat.
  const Image strip = resample_triangle(grey_row(std::vector<unsigned char>(1109, 77), 1, 1109).view(), 1, 600);
  EXPECT_EQ(reds(strip), std::vector<unsigned char>(600, 77));
}

}  // namespace
}  // namespace mq::imaging
