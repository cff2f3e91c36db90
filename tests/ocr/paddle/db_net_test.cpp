#include "ocr/paddle/db_net.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ocr/paddle/scripted_session.hpp"

namespace mq::ocr::paddle {
namespace {

using imaging::Image;
using imaging::PixelFormat;

TEST(MinBoxTest, DegenerateHullsAndTheCornerOrder) {
  const MinBox one = get_min_boxes({{5, 7}});
  EXPECT_EQ(one.corners, (std::array<PointF, 4>{PointF{5, 7}, {5, 7}, {5, 7}, {5, 7}}));
  EXPECT_EQ(one.short_side, 0);

  const MinBox two = get_min_boxes({{0, 0}, {10, 0}});
  EXPECT_EQ(two.corners, (std::array<PointF, 4>{PointF{0, 0}, {10, 0}, {10, 0}, {0, 0}}));
  EXPECT_EQ(two.short_side, 0);

  // A contour's points in any order give its bounding rectangle when that
  // is the smallest, rounded outward.
  const MinBox rect = get_min_boxes({{3, 2}, {9, 2}, {9, 6}, {3, 6}, {6, 2}, {4, 4}});
  EXPECT_EQ(rect.corners, (std::array<PointF, 4>{PointF{3, 2}, {9, 2}, {9, 6}, {3, 6}}));
  EXPECT_EQ(rect.short_side, 4);

  // A diamond: the rectangle turns with it.
  const MinBox diamond = get_min_boxes({{10, 0}, {20, 10}, {10, 20}, {0, 10}});
  EXPECT_NEAR(diamond.short_side, std::sqrt(200.0f), 1.5);

  // Equal y in a sorted pair: the second by x is the upper one.
  EXPECT_EQ(order_corners({PointF{0, 5}, {0, 5}, {10, 5}, {10, 5}})[0], (PointF{0, 5}));
  const auto ordered = order_corners({PointF{10, 9}, {0, 1}, {0, 9}, {10, 1}});
  EXPECT_EQ(ordered, (std::array<PointF, 4>{PointF{0, 1}, {10, 1}, {10, 9}, {0, 9}}));
}

TEST(UnclipTest, GrowsARectangleByAreaTimesRatioOverPerimeter) {
  // 100 × 30: area 3000, perimeter 260, offset 3000 × 1.6 / 260 ≈ 18.46.
  const auto grown = unclip({PointF{10, 10}, {110, 10}, {110, 40}, {10, 40}}, 1.6f);
  ASSERT_TRUE(grown);
  const MinBox box = get_min_boxes(*grown);
  EXPECT_NEAR(box.corners[0].x, 10 - 18.46, 1.01);
  EXPECT_NEAR(box.corners[0].y, 10 - 18.46, 1.01);
  EXPECT_NEAR(box.corners[2].x, 110 + 18.46, 1.01);
  EXPECT_NEAR(box.corners[2].y, 40 + 18.46, 1.01);

  EXPECT_FALSE(unclip({PointF{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1.6f));           // both sides under 1.001
  EXPECT_TRUE(unclip({PointF{0, 0}, {1.5f, 0}, {1.5f, 1}, {0, 1}}, 1.6f));      // one side long enough
}

TEST(ContoursTest, OuterAndHoleBordersInDiscoveryOrder) {
  const auto map = [](std::vector<std::string> rows) {
    std::vector<std::uint8_t> out;
    for (const auto& r : rows)
      for (char c : r) out.push_back(c == '#' ? 255 : 0);
    return out;
  };
  EXPECT_EQ(find_contours(map({"#"}), 1, 1), (std::vector<std::vector<IntPoint>>{{{0, 0}}}));
  EXPECT_EQ(find_contours(map({".##"}), 3, 1), (std::vector<std::vector<IntPoint>>{{{1, 0}, {2, 0}}}));
  EXPECT_EQ(find_contours(map({"#.", "##"}), 2, 2), (std::vector<std::vector<IntPoint>>{{{0, 0}, {0, 1}, {1, 1}}}));

  // A ring: its outer border, then its hole's; then a later blob.
  const auto contours = find_contours(map({"#####.", "#...#.", "#...#.", "#...#.", "#####.", "......", "....##"}), 6, 7);
  ASSERT_EQ(contours.size(), 3u);
  EXPECT_EQ(contours[0].size(), 16u);
  EXPECT_EQ(contours[0].front(), (IntPoint{0, 0}));
  EXPECT_EQ(contours[1].size(), 12u);
  EXPECT_EQ(contours[1].front(), (IntPoint{0, 1}));  // the first pixel with the hole to its right
  EXPECT_EQ(contours[2], (std::vector<IntPoint>{{4, 6}, {5, 6}}));
}

ScaleParam scale(std::uint32_t w, std::uint32_t h, std::uint32_t src_w, std::uint32_t src_h) {
  return {src_w, src_h, w, h, static_cast<float>(w) / src_w, static_cast<float>(h) / src_h};
}

TEST(BoxesFromMapTest, TheBinarisingThresholdIs76For0Point3) {
  const ScaleParam s = scale(64, 32, 64, 32);
  std::vector<float> map(64 * 32, 0.0f);
  for (std::uint32_t y = 8; y < 20; ++y)
    for (std::uint32_t x = 10; x < 50; ++x) map[y * 64 + x] = 76.5f / 255;  // 8-bit 76
  EXPECT_TRUE(boxes_from_map(map, s, 0.0f, 0.3f, 1.6f).empty());
  for (float& v : map)
    if (v > 0) v = 77.5f / 255;  // 8-bit 77
  EXPECT_EQ(boxes_from_map(map, s, 0.0f, 0.3f, 1.6f).size(), 1u);
}

TEST(BoxesFromMapTest, AMeanOfExactlyTheThresholdIsKeptAndBoxesClampToTheImagesSize) {
  // The whole map at 0.5: one region, its mask the whole map.
  const ScaleParam s = scale(64, 32, 128, 64);
  const std::vector<float> map(64 * 32, 0.5f);
  const auto boxes = boxes_from_map(map, s, 0.5f, 0.3f, 1.6f);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].score, 0.5f);
  // The unclip reaches past every edge: 0 on the near sides, the width and
  // height themselves (not the last pixel) on the far ones.
  EXPECT_EQ(boxes[0].points, (std::vector<Point>{{0, 0}, {128, 0}, {128, 64}, {0, 64}}));
  EXPECT_TRUE(boxes_from_map(map, s, 0.5001f, 0.3f, 1.6f).empty());
}

TEST(BoxesFromMapTest, ThinAndTinyRegionsAreDropped) {
  const ScaleParam s = scale(64, 32, 64, 32);
  std::vector<float> map(64 * 32, 0.0f);
  for (std::uint32_t x = 5; x < 60; ++x) map[10 * 64 + x] = 0.9f;  // one row: 3 high once dilated
  map[25 * 64 + 30] = 0.9f;                                         // one pixel: 3 × 3
  const auto boxes = boxes_from_map(map, s, 0.1f, 0.3f, 1.6f);
  // The dilated row's rectangle is 2 high between pixel corners: under 3.
  EXPECT_TRUE(boxes.empty());
}

TEST(TextBoxesTest, TheNetworksMapIsCheckedBeforeItIsRead) {
  const Image padded = Image::blank(64, 32, PixelFormat::Rgb8);
  const ScaleParam s = scale(64, 32, 64, 32);
  EXPECT_EQ(get_text_boxes(DbNet{}, padded, s, 0.5f, 0.3f, 1.6f).error(), OcrError::session_not_initialized());

  auto short_map = std::make_shared<testing::ScriptedSession>(
      std::vector<Outcome<NetOutput>>{NetOutput{{1, 1, 32, 32}, std::vector<float>(32 * 32, 0.9f)}});
  const auto failed = get_text_boxes(testing::network(short_map), padded, s, 0.5f, 0.3f, 1.6f);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, OcrError::Kind::Ort);

  std::vector<float> values(64 * 32, 0.0f);
  for (std::uint32_t y = 8; y < 20; ++y)
    for (std::uint32_t x = 10; x < 50; ++x) values[y * 64 + x] = 0.9f;
  auto good = std::make_shared<testing::ScriptedSession>(
      std::vector<Outcome<NetOutput>>{NetOutput{{1, 1, 32, 64}, values}});
  const auto boxes = get_text_boxes(testing::network(good), padded, s, 0.5f, 0.3f, 1.6f);
  ASSERT_TRUE(boxes);
  ASSERT_EQ(boxes->size(), 1u);
  EXPECT_EQ(good->sizes(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{64, 32}}));
  const auto& p = (*boxes)[0].points;
  EXPECT_LT(p[0].x, 10u);
  EXPECT_GT(p[2].x, 50u);
  EXPECT_LT(p[0].y, 8u);
  EXPECT_GT(p[2].y, 20u);
}

}  // namespace
}  // namespace mq::ocr::paddle
