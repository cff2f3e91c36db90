// Cutting a region out of the frozen frame: the scaling and clamping table,
// the frame loader's choice of file (and the raw file vanishing under it),
// the parallel row copy and capture_and_crop's files and failures.
#include "capture/crop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "capture/frame_file.hpp"
#include "fakes/capture_world.hpp"

namespace mq::capture {
namespace {

using platform::RgbaImage;
using records::Region;

// A frame whose pixel (x, y) reads R = x, G = y (mod 256), B = x / 256, A = 255.
RgbaImage frame(std::uint32_t width, std::uint32_t height) {
  // The buffer starts without defined contents, so the loops have to write all four channels of
  // every pixel.
  RgbaImage image = RgbaImage::uninitialized(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = image.data() + (std::size_t{y} * width + x) * 4;
      // The cast keeps the low eight bits and B takes the next ones, so columns 256 apart still
      // differ: x = 266 gives R = 10 and B = 1, while x = 10 gives R = 10 and B = 0.
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x >> 8);
      p[3] = 255;
    }
  }
  return image;
}

// Whether `part` holds the frame's pixels from (left, top).
bool holds(const RgbaImage& part, std::uint32_t left, std::uint32_t top) {
  // The loops walk the part's own size, so an empty or too small part passes. Callers that care
  // about the size must check it separately.
  for (std::uint32_t y = 0; y < part.height(); ++y) {
    for (std::uint32_t x = 0; x < part.width(); ++x) {
      const std::uint8_t* p = part.data() + (std::size_t{y} * part.width() + x) * 4;
      const std::uint32_t fx = left + x, fy = top + y;
      if (p[0] != static_cast<std::uint8_t>(fx) || p[1] != static_cast<std::uint8_t>(fy) ||
          p[2] != static_cast<std::uint8_t>(fx >> 8) || p[3] != 255) {
        return false;
      }
    }
  }
  return true;
}

// Each row runs against a 1000 x 800 frame. The scaled size is never below 1, while the crop holds
// only pixels that exist, so the two differ once the origin leaves the frame: at x = 1000 the
// scaled width is 1 and the crop width 0.
TEST(CaptureCropTest, RegionsScaleTruncateAndStayInsideTheFrame) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Doubled, this is 4294967294, which still fits 32 unsigned bits. The scaled origin keeps that
  // value, and only the crop's origin is pulled back to (1000, 800).
  constexpr std::int32_t kFar = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* what;
    // Values are cut, not rounded: 101 * 1.5 = 151.5 gives 151. A negative origin moves to 0
    // without shortening the region, so x = -5 with width 10 still yields 10 columns.
    Region region;
    double scale;
    std::uint32_t left, top, scaled_width, scaled_height;
    CropRect crop;
  } cases[] = {
      {"scale 1.5", {10, 10, 101, 1}, 1.5, 15, 15, 151, 1, {15, 15, 151, 1}},
      {"1.25 truncates", {0, 0, 1, 1}, 1.25, 0, 0, 1, 1, {0, 0, 1, 1}},
      {"scale 2", {10, 20, 100, 50}, 2, 20, 40, 200, 100, {20, 40, 200, 100}},
      {"width 0 is 1", {5, 5, 0, 0}, 1, 5, 5, 1, 1, {5, 5, 1, 1}},
      {"cut at the right edge", {990, 0, 20, 5}, 1, 990, 0, 10, 5, {990, 0, 10, 5}},
      {"negative x keeps its width", {-5, -7, 10, 3}, 1, 0, 0, 10, 3, {0, 0, 10, 3}},
      {"origin at the right edge", {1000, 0, 10, 10}, 1, 1000, 0, 1, 10, {1000, 0, 0, 10}},
      {"origin at the bottom edge", {0, 800, 10, 10}, 1, 0, 800, 10, 1, {0, 800, 10, 0}},
      {"far beyond", {kFar, kFar, 10, 10}, 2, 4294967294u, 4294967294u, 1, 1, {1000, 800, 0, 0}},
      {"NaN scale", {10, 10, 10, 10}, kNaN, 0, 0, 1, 1, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    const ScaledRegion s = scale_region(c.region, c.scale, 1000, 800);
    EXPECT_EQ(s.left, c.left) << c.what;
    EXPECT_EQ(s.top, c.top) << c.what;
    EXPECT_EQ(s.scaled_width, c.scaled_width) << c.what;
    EXPECT_EQ(s.scaled_height, c.scaled_height) << c.what;
    EXPECT_EQ(s.crop, c.crop) << c.what;
  }
}

TEST(CaptureCropTest, TallCutsCopyEveryRowOnceInParallel) {
  const RgbaImage source = frame(700, 1200);
  // The first cut starts away from both edges, the second is a single column of 501 rows, and the
  // third is the frame's last pixel, where any step too far would leave the source buffer.
  for (const CropRect rect : {CropRect{3, 5, 600, 1100}, CropRect{0, 0, 1, 501}, CropRect{699, 1199, 1, 1}}) {
    const RgbaImage part = cut(source, rect);
    // The size is asserted first because holds() would accept a part with missing rows.
    ASSERT_EQ(part.width(), rect.width);
    ASSERT_EQ(part.height(), rect.height);
    EXPECT_TRUE(holds(part, rect.left, rect.top)) << rect.width << "x" << rect.height;
  }
  // The origin equals the frame's width, which is allowed as long as the width is 0: the result
  // has no bytes.
  EXPECT_EQ(cut(source, {700, 0, 0, 10}).byte_size(), 0u);
}

// The session names the .lz4 path, but neither frame file exists yet. Each test writes the one it
// wants to be found.
struct Fixture {
  fakes::CaptureWorld w;
  std::filesystem::path lz4;
  std::filesystem::path raw;

  explicit Fixture(double scale = 1) {
    std::filesystem::create_directories(w.captures());
    lz4 = w.captures() / "bg_5.lz4";
    raw = w.captures() / "bg_5.raw";
    w.session.set({lz4.string(), scale, 0, 0, 100, 100});
  }
};

// The two files hold frames of different widths, so the loaded width tells which file was used: 10
// for raw, 20 for LZ4.
TEST(CaptureCropTest, TheFrameComesFromTheRawTwinWhileItExistsElseFromTheLz4File) {
  Fixture f;
  ASSERT_TRUE(write_raw_frame(frame(10, 4), f.raw));
  ASSERT_TRUE(write_capture_file(frame(20, 8), f.lz4));
  EXPECT_EQ(load_frozen_frame(f.lz4.string())->width(), 10u);
  // The compressor deletes the raw file between the test and the read.
  const auto loaded = load_frozen_frame(f.lz4.string(), [&] { std::filesystem::remove(f.raw); });
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->width(), 20u);
  // Now the raw file is gone before the call, so the LZ4 file is used without any failed read
  // first.
  EXPECT_EQ(load_frozen_frame(f.lz4.string())->width(), 20u);

  std::filesystem::remove(f.lz4);
  EXPECT_EQ(load_frozen_frame(f.lz4.string()).error(),
            "Background file not found: " + f.lz4.string() + " (tried .raw and .lz4)");
  // Five bytes cannot even hold the raw header of width and height, which takes eight.
  std::ofstream(f.raw) << "short";
  EXPECT_EQ(load_frozen_frame(f.lz4.string()).error(), "Failed to create image from raw data");
  std::filesystem::remove(f.raw);
  std::filesystem::create_directory(f.lz4);  // unreadable as a file
  // Only the prefix is compared, since the rest describes the read error.
  EXPECT_TRUE(load_frozen_frame(f.lz4.string()).error().starts_with("Failed to read background LZ4: "));
}

// At scale 2 the region (10, 20, 100, 50) becomes 200 x 100 pixels from (20, 40), which lies
// wholly inside the 300 x 200 frame.
TEST(CaptureCropTest, CaptureAndCropWritesTheCutAndKeepsTheSession) {
  Fixture f(2);
  ASSERT_TRUE(write_raw_frame(frame(300, 200), f.raw));
  const auto result = capture_and_crop(*f.w.env, {10, 20, 100, 50});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->width, 200u);
  EXPECT_EQ(result->height, 100u);
  EXPECT_EQ(result->path, (f.w.captures() / "crop_1700000000000.lz4").string());
  const auto stored = read_lz4_frame(result->path);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(holds(*stored, 20, 40));
  // The session survives and no window is touched, so the same frozen frame can be cropped again,
  // as happens just below.
  EXPECT_TRUE(f.w.session.get());
  EXPECT_TRUE(f.w.windows.calls().empty());

  // An origin past the frame still stores a picture, an empty one.
  const auto outside = capture_and_crop(*f.w.env, {150, 0, 10, 10});
  // x = 150 doubles to 300, exactly the frame's width, so no columns remain. The height is still
  // 10 * 2 = 20.
  ASSERT_TRUE(outside) << outside.error();
  EXPECT_EQ(outside->width, 0u);
  EXPECT_EQ(outside->height, 20u);
  EXPECT_TRUE(read_lz4_frame(outside->path));
}

TEST(CaptureCropTest, CaptureAndCropFailures) {
  Fixture f;
  // The raw file is well formed but has no columns. An empty frame is an error, unlike an empty
  // cut from a frame that has pixels.
  ASSERT_TRUE(write_raw_frame(RgbaImage::uninitialized(0, 5), f.raw));
  EXPECT_EQ(capture_and_crop(*f.w.env, {0, 0, 1, 1}).error(), "Image is empty");
  f.w.session.clear();
  EXPECT_EQ(capture_and_crop(*f.w.env, {0, 0, 1, 1}).error(), "No active capture session");
  // Neither failure may leave a crop file behind.
  EXPECT_FALSE(std::filesystem::exists(f.w.captures() / "crop_1700000000000.lz4"));
}

}  // namespace
}  // namespace mq::capture
