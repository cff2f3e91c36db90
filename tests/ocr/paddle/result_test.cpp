// The engine's result: reading order, the joined text, details and confidence.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "ocr/paddle/paddle_wrapper.hpp"

namespace mq::ocr::paddle {
namespace {

TextBlock block(std::string text, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                float score = 0.9f) {
  TextBlock b;
  b.text = std::move(text);
  b.box_points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  b.text_score = score;
  return b;
}

LineEntry entry(std::string text, double cx, double cy, double h) {
  return {std::move(text), {}, cy, h, cx, 0};
}

std::vector<std::string> texts(const std::vector<LineEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.text);
  return out;
}

TEST(ReadingOrderTest, AGridComesOutRowByRowLeftToRight) {
  std::vector<LineEntry> grid;
  const char* words[3][3] = {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}};
  // Rows slightly uneven, words given column by column from the bottom.
  for (int col = 2; col >= 0; --col)
    for (int row = 2; row >= 0; --row) grid.push_back(entry(words[row][col], 100.0 * col, 40.0 * row + col, 20));
  sort_reading_order(grid);
  EXPECT_EQ(texts(grid), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
}

TEST(ReadingOrderTest, ComparisonsThatFormACycleStillGiveAPermutation) {
  // a and b on one line, b and c on one line, a above c; x puts c before a
  // and a before b, so each pair's answer contradicts another's.
  for (int rotate = 0; rotate < 3; ++rotate) {
    std::vector<LineEntry> v{entry("a", 50, 0, 20), entry("b", 90, 8, 20), entry("c", 10, 16, 20)};
    std::rotate(v.begin(), v.begin() + rotate, v.end());
    // Many copies make every merge path meet the cycle.
    std::vector<LineEntry> many;
    for (int i = 0; i < 50; ++i) many.insert(many.end(), v.begin(), v.end());
    sort_reading_order(many);
    std::map<std::string, int> counts;
    for (const auto& e : many) ++counts[e.text];
    EXPECT_EQ(counts, (std::map<std::string, int>{{"a", 50}, {"b", 50}, {"c", 50}}));
  }
  std::vector<LineEntry> with_nan{entry("x", std::nan(""), 5, 10), entry("y", 3, std::nan(""), 10), entry("z", 1, 1, 10)};
  sort_reading_order(with_nan);
  EXPECT_EQ(with_nan.size(), 3u);
}

TEST(AssembleTest, TwoBlocksExactly) {
  const records::OcrResult r =
      assemble({block("world", 120, 12, 200, 30, 0.5f), block("Hello", 10, 10, 100, 30, 0.75f)});
  EXPECT_EQ(r.text, "Hello world");
  EXPECT_EQ(r.details,
            "[{\"text\": \"Hello\", \"score\": 0.75, \"box\": [{\"x\": 10, \"y\": 10}, {\"x\": 100, \"y\": 10}, "
            "{\"x\": 100, \"y\": 30}, {\"x\": 10, \"y\": 30}]}, "
            "{\"text\": \"world\", \"score\": 0.5, \"box\": [{\"x\": 120, \"y\": 12}, {\"x\": 200, \"y\": 12}, "
            "{\"x\": 200, \"y\": 30}, {\"x\": 120, \"y\": 30}]}]");
  ASSERT_TRUE(r.confidence);
  EXPECT_DOUBLE_EQ(*r.confidence, 0.625);
}

TEST(AssembleTest, LinesAreJoinedByLineFeedsAndEmptyTextsKeepTheirSeparators) {
  const records::OcrResult r = assemble({block("one", 0, 0, 50, 20), block("", 60, 0, 90, 20),
                                         block("two", 0, 40, 50, 60), block("short", 0, 61, 50, 70)});
  // 40 apart > half of 20: new line; "short" is 15.5 below "two", more than
  // half of two's 20.
  EXPECT_EQ(r.text, "one \ntwo\nshort");
}

TEST(AssembleTest, DetailsAreAlwaysJson) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const records::OcrResult r = assemble({block("say \"hi\" \\ \x01", 0, 0, 10, 10, 1e-7f), block("", 0, 50, 10, 60, nan)});
  const auto details = nlohmann::json::parse(r.details);
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details[0]["text"], "say \"hi\" \\ \x01");
  EXPECT_NE(r.details.find("\"score\": 0.0000001"), std::string::npos) << r.details;  // no exponent
  EXPECT_TRUE(details[1]["score"].is_null());
  ASSERT_TRUE(r.confidence);
  EXPECT_TRUE(std::isnan(*r.confidence));

  const records::OcrResult none = assemble({});
  EXPECT_EQ(none, (records::OcrResult{"", "[]", std::nullopt}));
}

}  // namespace
}  // namespace mq::ocr::paddle
