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

// Class 1 needs 0.9 to turn a line: below it the network's "upside down"
// is a guess, and a line turned on a guess reads as garbage.
TEST(AngleTest, EveryClassificationCase) {
  struct Case {
    std::vector<float> output;
    std::int32_t index;
    float score;
  };
  for (const Case& c : {Case{{0.05f, 0.95f}, 1, 0.95f}, Case{{0.1f, 0.9f}, 1, 0.9f}, Case{{0.3f, 0.7f}, 0, 0.7f},
                        Case{{0.5f, 0.5f}, 0, 0.5f}, Case{{0.9f, 0.1f}, 0, 0.9f}, Case{{0.05f, 0.92f, 0.03f}, 1, 0.92f},
                        Case{{0.1f, 0.2f, 0.9f}, 0, 0.2f}, Case{{0.4f}, 0, 0.4f},
                        Case{{}, 0, std::numeric_limits<float>::lowest()}, Case{{kNaN, 0.95f}, 0, kNaN}}) {
    const Angle a = angle_from_output(c.output);
    EXPECT_EQ(a.index, c.index) << ::testing::PrintToString(c.output);
    if (std::isnan(c.score)) {
      EXPECT_TRUE(std::isnan(a.score));
    } else {
      EXPECT_EQ(a.score, c.score);
    }
  }
}

// Rows of two class scores, one per crop of a batch.
NetOutput batch_of_angles(const std::vector<std::pair<float, float>>& rows) {
  std::vector<float> v;
  for (const auto& [upright, turned] : rows) v.insert(v.end(), {upright, turned});
  return {{static_cast<std::int64_t>(rows.size()), 2}, v};
}

TEST(AngleTest, CropsAreSqueezedTo192By48InBatchesAndTheMajorityVoteTiesToTurned) {
  const std::vector<Image> crops{Image::blank(300, 20, PixelFormat::Rgb8), Image::blank(40, 30, PixelFormat::Rgb8),
                                 Image::blank(300, 20, PixelFormat::Rgb8), Image::blank(90, 20, PixelFormat::Rgb8)};
  const auto two_of_four = batch_of_angles({{0.05f, 0.95f}, {0.9f, 0.1f}, {0.08f, 0.92f}, {0.7f, 0.3f}});
  auto session = std::make_shared<ScriptedSession>(std::vector<Outcome<NetOutput>>{two_of_four});
  const auto angles = get_angles(testing::network(session), crops, true, false);
  ASSERT_TRUE(angles);
  EXPECT_EQ(session->sizes(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{192, 48}}));
  EXPECT_EQ(session->batches(), std::vector<std::uint32_t>{4});
  std::vector<std::int32_t> indexes;
  for (const Angle& a : *angles) indexes.push_back(a.index);
  EXPECT_EQ(indexes, (std::vector<std::int32_t>{1, 0, 1, 0}));

  const auto tied = get_angles(
      testing::network(std::make_shared<ScriptedSession>(std::vector<Outcome<NetOutput>>{two_of_four})), crops, true,
      true);
  ASSERT_TRUE(tied);
  for (const Angle& a : *tied) EXPECT_EQ(a.index, 1);
  EXPECT_EQ((*tied)[1].score, 0.9f);  // scores are kept

  const auto one_of_four = get_angles(
      testing::network(std::make_shared<ScriptedSession>(std::vector<Outcome<NetOutput>>{
          batch_of_angles({{0.05f, 0.95f}, {0.9f, 0.1f}, {0.2f, 0.8f}, {0.7f, 0.3f}})})),
      crops, true, true);
  ASSERT_TRUE(one_of_four);
  for (const Angle& a : *one_of_four) EXPECT_EQ(a.index, 0);
}

TEST(AngleTest, ManyCropsRunInSeveralBatchesAndAnOutputOfTheWrongSizeFails) {
  const std::vector<Image> crops(kAngleBatch + 1, Image::blank(50, 20, PixelFormat::Rgb8));
  std::vector<std::pair<float, float>> full(kAngleBatch, {0.9f, 0.1f});
  full.back() = {0.01f, 0.99f};
  auto session = std::make_shared<ScriptedSession>(
      std::vector<Outcome<NetOutput>>{batch_of_angles(full), batch_of_angles({{0.02f, 0.98f}})});
  const auto angles = get_angles(testing::network(session), crops, true, false);
  ASSERT_TRUE(angles);
  EXPECT_EQ(session->batches(), (std::vector<std::uint32_t>{kAngleBatch, 1}));
  ASSERT_EQ(angles->size(), kAngleBatch + 1);
  EXPECT_EQ((*angles)[kAngleBatch - 2].index, 0);
  EXPECT_EQ((*angles)[kAngleBatch - 1].index, 1);
  EXPECT_EQ((*angles)[kAngleBatch].score, 0.98f);

  // One row for two crops, and three values for two crops.
  for (const NetOutput& wrong : {batch_of_angles({{0.9f, 0.1f}}), NetOutput{{2, 2}, {0.1f, 0.2f, 0.3f}}}) {
    const auto failed = get_angles(testing::network(std::make_shared<ScriptedSession>(
                                       std::vector<Outcome<NetOutput>>{wrong})),
                                   std::vector<Image>(2, Image::blank(50, 20, PixelFormat::Rgb8)), true, false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, OcrError::Kind::Ort);
  }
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
  EXPECT_EQ(decode(std::vector<float>{kNaN, 0.2f, 0.2f, 0.1f}, 1, 4, keys).text, "a");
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

// One row of steps per line of a batch, each step's winner at `score`; a
// shorter row is padded with blanks.
NetOutput batch_output(const std::vector<std::vector<int>>& rows, float score) {
  std::size_t longest = 0;
  for (const auto& row : rows) longest = std::max(longest, row.size());
  std::vector<float> v(rows.size() * longest * 4, 0.0f);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t t = 0; t < longest; ++t) v[(r * longest + t) * 4 + (t < rows[r].size() ? rows[r][t] : 0)] = score;
  return {{static_cast<std::int64_t>(rows.size()), static_cast<std::int64_t>(longest), 4}, v};
}

// Crops 100, 25 and 50 wide (all 20 high) run as one batch sorted by shape
// (25, 50, 100: 60, 120 and 240 wide at 48 high), padded to 240 with 0; of
// the 8 steps each line reads its own share (2, 4, 8), so what the padding
// makes the network say is never read.
TEST(RecognitionTest, ABatchIsSortedByShapeAndEachLineReadsItsOwnSteps) {
  CrnnNet net;
  auto session = recogniser({batch_output({{1, 2, 0, 0, 0, 1, 0, 0}, {2, 0, 2, 0, 1, 1, 1, 1}, {1, 0, 1, 0, 1, 0, 1, 2}},
                                          0.9f)});
  session_io_names(net, session);
  ASSERT_TRUE(load_keys(net));
  const std::vector<Image> crops{Image::blank(100, 20, PixelFormat::Rgb8), Image::blank(25, 20, PixelFormat::Rgb8),
                                 Image::blank(50, 20, PixelFormat::Rgb8)};
  const auto lines = get_text_lines(net, crops, {});
  ASSERT_TRUE(lines) << lines.error().text();
  std::vector<std::string> texts;
  for (const TextLine& line : *lines) texts.push_back(line.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"aaaab", "ab", "bb"}));
  EXPECT_EQ(session->sizes(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{240, 48}}));
  EXPECT_EQ(session->batches(), std::vector<std::uint32_t>{3});
  const std::vector<float> input = session->inputs().front();
  EXPECT_EQ(input[59], -1.0f);  // the narrowest line's last black pixel
  EXPECT_EQ(input[60], 0.0f);   // then padding
  EXPECT_EQ(input[3 * 48 * 240 + 119], -1.0f);
  EXPECT_EQ(input[3 * 48 * 240 + 120], 0.0f);

  // More crops than a batch holds, or wider lines than its columns hold:
  // more runs. An output for another number of lines than the batch's is an
  // Ort error.
  struct Case {
    std::uint32_t width;  // of each crop, 20 high
    std::size_t count;
    std::vector<std::uint32_t> batches;
  };
  const std::uint32_t half = kRecBatchColumns / 2 * 20 / 48;  // two fit, three do not
  for (const Case& c : {Case{20, kRecBatch + 1, {kRecBatch, 1}}, Case{half, 3, {2, 1}}}) {
    session = recogniser({batch_output(std::vector<std::vector<int>>(c.batches.front(), {1}), 0.9f),
                          batch_output({{2}}, 0.9f)});
    session_io_names(net, session);
    const auto many = get_text_lines(net, std::vector<Image>(c.count, Image::blank(c.width, 20, PixelFormat::Rgb8)), {});
    ASSERT_TRUE(many) << many.error().text();
    EXPECT_EQ(session->batches(), c.batches) << c.width;
    EXPECT_EQ(many->front().text, "a");
    EXPECT_EQ(many->back().text, "b");
  }
  session_io_names(net, recogniser({batch_output({{1}}, 0.9f)}));
  EXPECT_EQ(get_text_lines(net, crops, {}).error().kind, OcrError::Kind::Ort);
}

TEST(RecognitionTest, ATurnedLineIsReadUnturnedTooAndTheBetterReadingKept) {
  const std::vector<Image> crops(2, Image::blank(60, 20, PixelFormat::Rgb8));
  const std::map<std::size_t, Image> unturned{{0, Image::blank(60, 20, PixelFormat::Rgb8)}};
  struct Case {
    int first;  // line 0's winner as turned (0: nothing recognised)
    float first_score;
    float second_score;  // of its unturned copy, which reads "b"
    std::string text;    // of line 0
  };
  // A high score does not spare the second reading (garbage from a wrong
  // turn scores high too); a tie keeps the turn; a turned line with nothing
  // recognised takes the unturned reading whatever its score.
  for (const Case& c : {Case{1, 0.5f, 0.6f, "b"}, Case{1, 0.5f, 0.3f, "a"}, Case{1, 0.81f, 0.99f, "b"},
                        Case{1, 0.9f, 0.9f, "a"}, Case{0, 0.9f, 0.3f, "b"}}) {
    CrnnNet net;
    auto session = recogniser({batch_output({{c.first}, {1}}, c.first_score), batch_output({{2}}, c.second_score)});
    session_io_names(net, session);
    ASSERT_TRUE(load_keys(net));
    const auto lines = get_text_lines(net, crops, unturned);
    ASSERT_TRUE(lines);
    EXPECT_EQ((*lines)[0].text, c.text) << c.first_score << " then " << c.second_score;
    EXPECT_EQ((*lines)[1].text, "a");
    EXPECT_EQ(session->batches(), (std::vector<std::uint32_t>{2, 1}));
  }
  // Without a copy a line stays as read, empty included.
  CrnnNet net;
  session_io_names(net, recogniser({batch_output({{0}, {1}}, 0.9f)}));
  ASSERT_TRUE(load_keys(net));
  const auto kept = get_text_lines(net, crops, {});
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
