#include "imaging/convert.hpp"

#include <gtest/gtest.h>

namespace mq::imaging {
namespace {

TEST(ConvertTest, ToRgb8DropsAlphaAndPadding) {
  // Two rows of two RGBA pixels, each row padded by three bytes.
  const std::vector<unsigned char> rgba = {1, 2,  3,  0,  4,  5,  6,  255, 9, 9, 9,
                                           7, 8,  9,  10, 11, 12, 13, 14,  9, 9, 9};
  const Image rgb = to_rgb8({2, 2, PixelFormat::Rgba8, 11, rgba.data()});
  EXPECT_EQ(rgb, (Image{2, 2, PixelFormat::Rgb8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13}}));

  const std::vector<unsigned char> padded_rgb = {1, 2, 3, 0, 4, 5, 6, 0};
  EXPECT_EQ(to_rgb8({1, 2, PixelFormat::Rgb8, 4, padded_rgb.data()}),
            (Image{1, 2, PixelFormat::Rgb8, {1, 2, 3, 4, 5, 6}}));
}

}  // namespace
}  // namespace mq::imaging
