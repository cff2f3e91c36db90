// Direction classification, line recognition and the pipeline object over
// scripted networks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ocr/paddle/angle_net.hpp"
#include "ocr/paddle/crnn_net.hpp"
#include "ocr/paddle/ocr_lite.hpp"
#include "ocr/paddle/scripted_session.hpp"

namespace mq::ocr::paddle {
namespace {

using imaging::Image;
using imaging::PixelFormat;
using testing::ScriptedSession;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

NetOutput values(std::vector<float> v) { return {{1, static_cast<std::int64_t>(v.size())}, std::move(v)}; }

TEST(AngleTest, EveryClassificationCase) {
  struct Case {
    std::vector<float> output;
    std::int32_t index;
    float score;
  };
  for (const Case& c : {Case{{0.3f, 0.7f}, 1, 0.7f}, Case{{0.5f, 0.5f}, 0, 0.5f}, Case{{0.9f, 0.1f}, 0, 0.9f},
                        Case{{0.1f, 0.2f, 0.9f}, 1, 0.2f}, Case{{0.4f}, 0, 0.4f},
                        Case{{}, 0, std::numeric_limits<float>::lowest()}, Case{{kNaN, 0.5f}, 0, kNaN}}) {
    const Angle a = angle_from_output(c.output);
    EXPECT_EQ(a.index, c.index) << ::testing::PrintToString(c.output);
    if (std::isnan(c.score)) {
      EXPECT_TRUE(std::isnan(a.score));
    } else {
      EXPECT_EQ(a.score, c.score);
    }
  }
}

TEST(AngleTest, CropsAreSqueezedTo192By48AndTheMajorityVoteTiesToTurned) {
  const std::vector<Image> crops(4, Image::blank(300, 20, PixelFormat::Rgb8));
  auto session = std::make_shared<ScriptedSession>(std::vector<Outcome<NetOutput>>{
      values({0.1f, 0.9f}), values({0.9f, 0.1f}), values({0.2f, 0.8f}), values({0.7f, 0.3f})});
  const AngleNet net = testing::network(session);
  const auto angles = get_angles(net, crops, true, false);
  ASSERT_TRUE(angles);
  EXPECT_EQ(session->sizes(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>(4, {192, 48})));
  EXPECT_EQ((*angles)[1].index, 0);

  const auto tied = get_angles(testing::network(std::make_shared<ScriptedSession>(std::vector<Outcome<NetOutput>>{
                                   values({0.1f, 0.9f}), values({0.9f, 0.1f}), values({0.2f, 0.8f}), values({0.7f, 0.3f})})),
                               crops, true, true);
  ASSERT_TRUE(tied);
  for (const Angle& a : *tied) EXPECT_EQ(a.index, 1);
  EXPECT_EQ((*tied)[1].score, 0.9f);  // scores are kept

  const auto one_of_four = get_angles(
      testing::network(std::make_shared<ScriptedSession>(std::vector<Outcome<NetOutput>>{
          values({0.1f, 0.9f}), values({0.9f, 0.1f}), values({0.8f, 0.2f}), values({0.7f, 0.3f})})),
      crops, true, true);
  ASSERT_TRUE(one_of_four);
  for (const Angle& a : *one_of_four) EXPECT_EQ(a.index, 0);
}

TEST(AngleTest, WithoutDoAngleTheNetworkIsNotTouched) {
  const std::vector<Image> crops(3, Image::blank(30, 20, PixelFormat::Rgb8));
  const auto angles = get_angles(AngleNet{}, crops, false, true);
  ASSERT_TRUE(angles);
  ASSERT_EQ(angles->size(), 3u);
  for (const Angle& a : *angles) EXPECT_EQ((std::pair{a.index, a.score}), (std::pair{0, 0.0f}));
  EXPECT_EQ(get_angles(AngleNet{}, crops, true, false).error(), OcrError::session_not_initialized());
  EXPECT_TRUE(get_angles(AngleNet{}, {}, true, false));
}

TEST(KeysTest, TheMetadataEntrySplitAtEveryLineFeed) {
  using Keys = std::vector<std::string>;
  EXPECT_EQ(keys_from_metadata("a\nb\nc"), (Keys{"#", "a", "b", "c", " "}));
  EXPECT_EQ(keys_from_metadata("a\nb\nc\n"), (Keys{"#", "a", "b", "c", "", " "}));
  EXPECT_EQ(keys_from_metadata("a\r\n\nb"), (Keys{"#", "a\r", "", "b", " "}));
  EXPECT_EQ(keys_from_metadata(""), (Keys{"#", "", " "}));

  CrnnNet net;
  session_io_names(net, std::make_shared<ScriptedSession>(std::vector<Outcome<NetOutput>>{values({})}));
  EXPECT_EQ(load_keys(net).error().text(), "Session not initialized");
  session_io_names(net, std::make_shared<ScriptedSession>(std::vector<Outcome<NetOutput>>{values({})}, "x\ny"));
  ASSERT_TRUE(load_keys(net));
  EXPECT_EQ(net.keys, (Keys{"#", "x", "y", " "}));
}

// One-hot steps over `classes` classes, each step's winner scoring 0.5 + k / 100.
std::vector<float> steps(const std::vector<int>& winners, std::size_t classes) {
  std::vector<float> out(winners.size() * classes, 0.0f);
  for (std::size_t t = 0; t < winners.size(); ++t) out[t * classes + winners[t]] = 0.5f + winners[t] / 100.0f;
  return out;
}

TEST(CtcTest, GreedyDecoding) {
  const std::vector<std::string> keys{"#", "a", "b", " "};
  const TextLine merged = decode(steps({1, 1, 0, 1, 2, 2}, 4), 6, 4, keys);
  EXPECT_EQ(merged.text, "aab");
  EXPECT_FLOAT_EQ(merged.score, (0.51f + 0.51f + 0.52f) / 3);

  // Index 4 equals the key count: nothing, and it still separates the 1s.
  EXPECT_EQ(decode(steps({1, 4, 1}, 5), 3, 5, keys).text, "aa");
  // A not-a-number value never wins; equal maxima go to the first.
  EXPECT_EQ(decode({kNaN, 0.2f, 0.2f, 0.1f}, 1, 4, keys).text, "a");
  // No steps, or only blanks: empty with a not-a-number score.
  EXPECT_TRUE(std::isnan(decode({}, 0, 4, keys).score));
  EXPECT_TRUE(std::isnan(decode(steps({0, 0}, 4), 2, 4, keys).score));
  // A shape larger than the data: the missing steps are blank.
  EXPECT_EQ(decode(steps({2}, 4), 1000000000, 4, keys).text, "b");
}

std::shared_ptr<ScriptedSession> recogniser(std::vector<Outcome<NetOutput>> outputs) {
  return std::make_shared<ScriptedSession>(std::move(outputs), "a\nb");
}

NetOutput line_output(const std::vector<int>& winners, float score) {
  std::vector<float> v(winners.size() * 4, 0.0f);
  for (std::size_t t = 0; t < winners.size(); ++t) v[t * 4 + winners[t]] = score;
  return {{1, static_cast<std::int64_t>(winners.size()), 4}, v};
}

TEST(RecognitionTest, ACropIsScaledTo48HighAndTheOutputMustHaveThreeDimensions) {
  CrnnNet net;
  session_io_names(net, recogniser({line_output({1, 2}, 0.9f)}));
  ASSERT_TRUE(load_keys(net));
  auto line = get_text_line(net, Image::blank(100, 20, PixelFormat::Rgb8));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "ab");
  EXPECT_EQ(static_cast<const ScriptedSession&>(*net.session).sizes(),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{240, 48}}));

  session_io_names(net, recogniser({values({0.1f, 0.9f})}));
  const auto flat = get_text_line(net, Image::blank(100, 20, PixelFormat::Rgb8));
  ASSERT_FALSE(flat);
  EXPECT_EQ(flat.error().kind, OcrError::Kind::Ort);
  EXPECT_EQ(get_text_line(CrnnNet{}, Image::blank(10, 10, PixelFormat::Rgb8)).error(),
            OcrError::session_not_initialized());
}

TEST(RecognitionTest, ALowScoringTurnedLineIsReadAgainFromItsUnturnedCopy) {
  const std::vector<Image> crops(2, Image::blank(60, 20, PixelFormat::Rgb8));
  const std::map<std::size_t, Image> unturned{{0, Image::blank(60, 20, PixelFormat::Rgb8)}};
  struct Case {
    float first_score;
    float threshold;
    std::string text;  // of line 0
    std::size_t runs;
  };
  // The second opinion is taken whatever its score; a score equal to the
  // threshold is kept; a not-a-number score always asks again; a threshold
  // of 0 (no rollback) never does unless the score is not a number.
  for (const Case& c : {Case{0.5f, 0.8f, "b", 3}, Case{0.8f, 0.8f, "a", 2}, Case{0.9f, 0.8f, "a", 2},
                        Case{0.5f, 0.0f, "a", 2}}) {
    CrnnNet net;
    auto session = recogniser({line_output({1}, c.first_score), line_output({2}, 0.3f), line_output({1}, 0.3f)});
    session_io_names(net, session);
    ASSERT_TRUE(load_keys(net));
    const auto lines = get_text_lines(net, crops, unturned, c.threshold);
    ASSERT_TRUE(lines);
    EXPECT_EQ((*lines)[0].text, c.text) << c.first_score << " against " << c.threshold;
    EXPECT_EQ(session->runs(), c.runs);
  }
  CrnnNet net;
  auto blank = recogniser({line_output({0}, 0.9f), line_output({2}, 0.3f)});
  session_io_names(net, blank);
  ASSERT_TRUE(load_keys(net));
  EXPECT_EQ((*get_text_lines(net, crops, unturned, 0.0f))[0].text, "b");
  // Without a copy a line stays as read, empty included.
  session_io_names(net, recogniser({line_output({0}, 0.9f)}));
  const auto kept = get_text_lines(net, crops, {}, 0.8f);
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)[0].text, "");
  EXPECT_TRUE(std::isnan((*kept)[0].score));
}

// A 200 × 60 image pads to 300 × 160 and is detected at 288 × 160; the
// scripted map marks a line from inside the left border to the right one.
TEST(PipelineObjectTest, BoxesMapBackToTheImageAndNothingTurnsWithoutTheClassifier) {
  std::vector<float> map(288 * 160, 0.0f);
  for (std::size_t y = 70; y < 90; ++y)
    for (std::size_t x = 20; x < 270; ++x) map[y * 288 + x] = 0.9f;
  OcrLite ocr;
  ocr.det = testing::network(std::make_shared<ScriptedSession>(
      std::vector<Outcome<NetOutput>>{NetOutput{{1, 1, 160, 288}, map}}));
  auto rec = recogniser({line_output({1, 2}, 0.9f)});
  session_io_names(ocr.rec, rec);
  ASSERT_TRUE(load_keys(ocr.rec));
  const Image image = Image::blank(200, 60, PixelFormat::Rgb8);

  const auto blocks = detect(ocr, image, DetectOptions{.do_angle = false});
  ASSERT_TRUE(blocks) << blocks.error().text();
  ASSERT_EQ(blocks->size(), 1u);
  const TextBlock& b = (*blocks)[0];
  EXPECT_EQ(b.text, "ab");
  EXPECT_EQ((std::pair{b.angle_index, b.angle_score}), (std::pair{0, 0.0f}));
  EXPECT_EQ(b.box_points[0].x, 0u);  // the corner lies in the white border
  EXPECT_GT(b.box_points[1].x, 200u);  // no clamp at the far edge
  EXPECT_GT(b.box_score, 0.5f);
  // The crop is the line: wide, 48 high once scaled.
  ASSERT_EQ(rec->sizes().size(), 1u);
  EXPECT_GT(rec->sizes()[0].first, 200u);
  EXPECT_EQ(rec->sizes()[0].second, 48u);

  // Classification asked of a pipeline without its classifier.
  EXPECT_EQ(detect(ocr, image, DetectOptions{.do_angle = true}).error(), OcrError::session_not_initialized());
}

}  // namespace
}  // namespace mq::ocr::paddle
