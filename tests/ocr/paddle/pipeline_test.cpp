// The model pipeline on ONNX Runtime with the test models: loading, its
// checks and messages, and recognition end to end on the fixtures.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "base/log.hpp"
#include "imaging/convert.hpp"
#include "imaging/decode.hpp"
#include "ocr/models.hpp"
#include "ocr/paddle/crnn_net.hpp"
#include "ocr/paddle/db_net.hpp"
#include "ocr/paddle/ocr_lite.hpp"
#include "ocr/paddle/inference.hpp"
#include "ocr/paddle/paddle_wrapper.hpp"
#include "ocr/paddle/test_models.hpp"
#include "support/scoped_env.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::ocr::paddle {
namespace {

namespace fs = std::filesystem;
using base::log::Level;
using records::PaddleModelVersion;
using testing::Layout;

const fs::path kFixtures = MQ_OCR_FIXTURES;

// Throws the decoder's message when the picture cannot be read, which ends the test there instead
// of letting it go on without an image.
imaging::Image fixture(const char* name) {
  auto image = imaging::decode_image_file(kFixtures / name);
  if (!image) throw std::runtime_error(image.error());
  return std::move(*image);
}

// Keeps empty lines, including the one after a final line feed: "a\nb\n" gives "a", "b" and "".
// Empty text gives one empty line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    // When no line feed is left, end - start is a count far beyond the text, which substr cuts
    // down to what remains.
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

std::string without_spaces(std::string s) {
  std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
  return s;
}

// Google Test builds a new fixture object for each test, so no test sees the model files of
// another. The models folder stays absent until a test writes into it.
class PipelineTest : public ::testing::Test {
 protected:
  fs::path models() const { return dir_.path() / "models"; }
  // The callback holds this and hands out the folder when the engine asks for it, so an engine
  // must not outlive the fixture.
  PaddleOcrEngine engine() {
    return PaddleOcrEngine([this]() -> Result<fs::path> { return models(); });
  }
  // The index follows the order that lay_out_models uses: 0 for detection, 1 for the classifier, 2
  // for recognition.
  fs::path model_file(int index, PaddleModelVersion version = PaddleModelVersion::Mobile) const {
    return models::model_path(models::model_files(version)[index], models());
  }
  // The pipeline object over the test models, as the engine loads it.
  OcrLite pipeline() {
    // The files have to be on disk before init_models opens them by path.
    testing::lay_out_models(models(), PaddleModelVersion::Server);
    OcrLite ocr;
    const auto file = [&](int i) { return model_file(i, PaddleModelVersion::Server).string(); };
    if (!init_models(ocr, file(0), file(1), file(2), 2)) throw std::runtime_error("the test models did not load");
    return ocr;
  }

  vellum::testing::TempDir dir_;
};

TEST_F(PipelineTest, InvalidModelBytesGiveAnOrtErrorAndNoSession) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(2000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const fs::path file = dir_.path() / "noise.onnx";
  testing::write_bytes(file, noise);

  Network net;
  auto created = create_session(net, file, 2);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind, OcrError::Kind::Ort);
  EXPECT_TRUE(created.error().text().starts_with("Ort error: ")) << created.error().text();
  // After the failure the network is as empty as before the call, with no session and no names
  // that later code could take for a loaded model.
  EXPECT_EQ(net.session, nullptr);
  EXPECT_TRUE(net.input_names.empty());

  // A file that cannot be opened is told apart from one that the runtime rejects: Io here, Ort
  // above. text() is the short form and debug() the one with the system's error code.
  auto missing = create_session(net, dir_.path() / "absent.onnx", 2);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "Io error: No such file or directory");
  EXPECT_EQ(missing.error().debug(), "Io(Os { code: 2, message: \"No such file or directory\" })");
}

// A second request's engine finds its sessions made; a changed file gets a
// new one; a failure is never kept.
TEST_F(PipelineTest, SessionsAreKeptWhileTheirFileIsUnchanged) {
  const fs::path file = dir_.path() / "cls.onnx";
  testing::write_bytes(file, "no model at all, padded past any header check");
  EXPECT_FALSE(open_session(file, 2));
  // The path and thread count that have just failed now succeed, which they could not if the
  // failure had been stored.
  testing::write_bytes(file, testing::cls_model_bytes());
  auto first = open_session(file, 2);
  ASSERT_TRUE(first) << first.error().text();
  // This compares the session handles, so equal means the very same session and not merely one
  // made from the same bytes.
  EXPECT_EQ(*open_session(file, 2), *first);
  EXPECT_NE(*open_session(file, 1), *first);  // another thread count

  // The content and size are the same as before, so the modification time is what marks the file
  // as changed. Moving it on by five seconds keeps the test independent of how finely the file
  // system records times.
  testing::write_bytes(file, testing::cls_model_bytes() + std::string());
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  auto changed = open_session(file, 2);
  ASSERT_TRUE(changed);
  EXPECT_NE(*changed, *first);
  // A session for this path was made a moment ago, yet the missing file is an error: the kept
  // session does not stand in for it.
  fs::remove(file);
  EXPECT_EQ(open_session(file, 2).error().kind, OcrError::Kind::Io);
}

// The download tests' stand-in for a model file.
TEST_F(PipelineTest, TheTinyModelIsAModel) {
  // Shows that the runtime accepts the message tiny_model encodes by hand, and that its input is
  // named as written there.
  auto session = session_from_bytes(testing::tiny_model(1000, 'b'), 1);
  ASSERT_TRUE(session) << session.error().text();
  EXPECT_EQ((*session)->input_names(), std::vector<std::string>{"x"});
}

TEST_F(PipelineTest, TheRecognitionModelsDictionaryComesFromItsMetadata) {
  CrnnNet net;
  // Without a session there is no metadata to read, so loading the keys first is an error and not
  // an empty dictionary.
  ASSERT_TRUE(load_keys(net).error() == OcrError::session_not_initialized());
  testing::write_bytes(dir_.path() / "rec.onnx", testing::rec_model_bytes());
  ASSERT_TRUE(init(net, dir_.path() / "rec.onnx", 2));
  // The list has "#" at index 0 and a space at index 6624. An entry lost or added on the way from
  // the metadata would change this count.
  ASSERT_EQ(net.keys.size(), 6625u);
  EXPECT_EQ(net.keys.front(), "#");
  EXPECT_EQ(net.keys.back(), " ");

  // The test set's own file has no dictionary.
  auto bare = init(net, testing::test_models_source() / "ch_PP-OCRv4_rec_infer.onnx", 2);
  // The network already holds a dictionary from the load above, and those keys must not hide that
  // the new model brings none.
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().text(), "Session not initialized");
}

TEST_F(PipelineTest, OnlyTheClassifierPresentNamesBothMissingModelsAndLoadsNothing) {
  testing::lay_out_models(models(), PaddleModelVersion::Mobile, Layout{.det = false, .cls = true, .rec = false});
  auto e = engine();
  auto result = e.recognize(fixture("lines.png"), true, 0.8f, PaddleModelVersion::Mobile);
  ASSERT_FALSE(result);
  // The message names the two required models and leaves the folder to the causes. The engine must
  // still count as not initialized afterwards.
  EXPECT_EQ(result.error().message(),
            "required models missing: ch_PP-OCRv5_mobile_det.onnx, ch_PP-OCRv5_rec_mobile_infer.onnx. Download them in "
            "Settings > Screenshot > OCR Text Recognition > Download Models");
  EXPECT_EQ(result.error().causes(), std::vector<std::string>{"Models directory: " + models().string()});
  EXPECT_FALSE(e.initialized());

  // lay_out_models adds files and removes none, so detection joins the classifier written above
  // and recognition alone is missing. The same engine gives a new answer, so the folder is checked
  // again on each of these requests.
  testing::lay_out_models(models(), PaddleModelVersion::Mobile, Layout{.det = true, .cls = false, .rec = false});
  EXPECT_TRUE(e.recognize(fixture("lines.png"), true, 0.8f, PaddleModelVersion::Mobile)
                  .error()
                  .message()
                  .starts_with("required models missing: ch_PP-OCRv5_rec_mobile_infer.onnx. "));
}

TEST_F(PipelineTest, AFileThatIsNoModelFailsTheLoadWithTheRuntimesText) {
  testing::lay_out_models(models(), PaddleModelVersion::Mobile);
  // Replacing the detection model after the layout keeps a file at its place, so the check for
  // missing models passes and the load itself fails.
  testing::write_bytes(model_file(0), std::string(3000, 'x'));
  // The capture has to be in place before the request, or the lines logged during the load would
  // be missed.
  base::log::ScopedCapture log(Level::Info);
  auto e = engine();
  auto result = e.recognize(fixture("lines.png"), true, 0.8f, PaddleModelVersion::Mobile);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("Failed to init models: Ort error: ")) << result.error().message();
  EXPECT_TRUE(result.error().message().ends_with(". Check logs for details."));
  bool details = false;
  // The returned message carries the short text, "Ort error: ", while the log carries the debug
  // form, which begins with "Ort(".
  for (const auto& line : log.sink().lines())
    details |= line.level == Level::Error && line.message.starts_with("[PaddleOCR] Error details: Ort(");
  EXPECT_TRUE(details);
}

TEST_F(PipelineTest, WithoutTheClassifierNothingTurnsAndOneWarningSaysSo) {
  testing::lay_out_models(models(), PaddleModelVersion::Mobile, Layout{.det = true, .cls = false, .rec = true});
  base::log::ScopedCapture log(Level::Info);
  auto e = engine();
  auto result = e.recognize(fixture("lines.png"), true, 0.8f, PaddleModelVersion::Mobile);
  ASSERT_TRUE(result) << result.error().chain();
  EXPECT_FALSE(e.cls_available());
  int warnings = 0;
  // Counts the warnings of the whole request, whatever their text, so an extra one from the load
  // or the recognition fails the test too.
  for (const auto& line : log.sink().lines()) warnings += line.level == Level::Warn;
  // The engine's own warning and the pipeline object's skip.
  EXPECT_TRUE(log.sink().contains(Level::Warn,
                                  "[PaddleOCR] Classification model not found, angle correction will be disabled"));
  EXPECT_EQ(warnings, 2);
  EXPECT_TRUE(log.sink().contains(Level::Info, "[PaddleOCR] Angle correction disabled (cls model not available)"));
  // The lines are upright, so they can still be read without the direction check.
  EXPECT_NE(result->text.find("The quick brown fox"), std::string::npos) << result->text;
}

TEST_F(PipelineTest, AClassifierElsewhereInTheFolderPassesTheCheckButIsSkippedAtItsPath) {
  testing::lay_out_models(models(), PaddleModelVersion::Mobile, Layout{.det = true, .cls = false, .rec = true});
  // write_bytes makes the subfolder. The file has a classifier's name but does not lie where
  // model_file(1) points, so the two places that look for it disagree.
  testing::write_bytes(models() / "spare" / "ch_ppocr_mobile_v2.0_cls_infer.onnx", testing::cls_model_bytes());
  base::log::ScopedCapture log(Level::Info);
  auto e = engine();
  ASSERT_TRUE(e.recognize(fixture("lines.png"), true, 0.8f, PaddleModelVersion::Mobile));
  EXPECT_FALSE(e.cls_available());
  // The engine's own warning is absent because its check found the spare file; the warning below
  // comes from the load, which looks at the exact path and names it.
  EXPECT_FALSE(log.sink().contains(Level::Warn,
                                   "[PaddleOCR] Classification model not found, angle correction will be disabled"));
  EXPECT_TRUE(log.sink().contains(Level::Warn, "[OcrLite] Classification model not found at " +
                                                   model_file(1).string() +
                                                   ", skipping initialization. Angle correction will be disabled."));
}

TEST_F(PipelineTest, ABlankImageGivesNothingAndASecondRequestLoadsNothing) {
  testing::lay_out_models(models(), PaddleModelVersion::Server);
  auto e = engine();
  // White and fully opaque, since 255 also goes into the alpha bytes. The engine takes this
  // four-channel image as it is.
  const imaging::Image blank = [] {
    auto image = imaging::Image::blank(300, 120, imaging::PixelFormat::Rgba8);
    std::fill(image.pixels.begin(), image.pixels.end(), 255);
    return image;
  }();
  auto first = e.recognize(blank, true, 0.8f, PaddleModelVersion::Server);
  ASSERT_TRUE(first) << first.error().chain();
  // Finding no text is a success: empty text, an empty JSON list, and no confidence at all instead
  // of a confidence of 0.
  EXPECT_EQ(*first, (records::OcrResult{"", "[]", std::nullopt}));
  ASSERT_TRUE(e.initialized());

  // The capture starts after the first request, whose own loading line would otherwise be found by
  // the last check.
  base::log::ScopedCapture log(Level::Info);
  fs::remove_all(models());  // a load would fail now
  ASSERT_TRUE(e.recognize(blank, true, 0.8f, PaddleModelVersion::Server));
  EXPECT_FALSE(log.sink().contains(Level::Info, "[PaddleOCR] Models not initialized, initializing now..."));
}

TEST_F(PipelineTest, OrtLibLocationChangesOneLogLine) {
  testing::lay_out_models(models(), PaddleModelVersion::Mobile);
  // Runs one whole request with the variable set to location, or unset for a null pointer. A new
  // engine each time makes the loading messages appear again.
  const auto messages = [&](const char* location) {
    mq::testing::ScopedEnv env;
    env.set("ORT_LIB_LOCATION", location ? std::optional<std::string>(location) : std::nullopt);
    base::log::ScopedCapture log(Level::Info);
    auto e = engine();
    EXPECT_TRUE(e.recognize(imaging::Image::blank(40, 40, imaging::PixelFormat::Rgb8), false, 0.8f,
                            PaddleModelVersion::Mobile));
    std::vector<std::string> out;
    // Keeps the messages of one log target, so what other parts log during the request does not
    // enter the comparison.
    for (const auto& line : log.sink().lines())
      if (line.target == "mirabelquill_lib::ocr::paddle::paddle_wrapper") out.push_back(line.message);
    return out;
  };
  const auto unset = messages(nullptr);
  const auto set = messages("/opt/elsewhere");
  // The lists are compared index by index below, so a line more in one of them must stop the test
  // here.
  ASSERT_EQ(unset.size(), set.size());
  std::vector<std::pair<std::string, std::string>> differing;
  for (std::size_t i = 0; i < set.size(); ++i)
    if (set[i] != unset[i]) differing.emplace_back(unset[i], set[i]);
  ASSERT_EQ(differing.size(), 1u);
  EXPECT_EQ(differing[0].first, "[PaddleOCR] ORT_LIB_LOCATION not set, using default");
  EXPECT_EQ(differing[0].second, "[PaddleOCR] ORT_LIB_LOCATION: /opt/elsewhere");
}

TEST_F(PipelineTest, LinesComeOutInOrderWithTheChineseLineExact) {
  testing::lay_out_models(models(), PaddleModelVersion::Server);
  auto e = engine();
  auto result = e.recognize(fixture("lines.png"), true, 0.8f, PaddleModelVersion::Server);
  ASSERT_TRUE(result) << result.error().chain();
  // A final line feed in the file would leave an extra empty entry in want, which does no harm as
  // the first four lines are compared.
  const auto want = split_lines(testing::read_bytes(kFixtures / "lines.txt"));
  const auto got = split_lines(result->text);
  ASSERT_GE(got.size(), 4u) << result->text;
  // A rate of 0.05 allows one wrong character in twenty; the rate leaves spaces out of account.
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_LE(testing::character_error_rate(got[i], want[i]), 0.05) << got[i] << " | " << want[i];
  // The fourth line has to match character for character; spacing is taken out because the
  // recognition may place it differently.
  EXPECT_EQ(without_spaces(got[3]), without_spaces(want[3]));
  ASSERT_TRUE(result->confidence);
  EXPECT_GT(*result->confidence, 0.8);
  const auto details = nlohmann::json::parse(result->details);
  // One entry for each of the four lines, and the box of an entry lists its four corners.
  ASSERT_EQ(details.size(), 4u);
  EXPECT_EQ(details[0]["box"].size(), 4u);
}

// With the direction check's second opinion no line vanishes: each line of
// the page is found among the result's lines (at least 40 % of its
// characters right), none of them empty.
TEST_F(PipelineTest, ADensePageIsReadWithinThreePercentAndNoLineVanishes) {
  testing::lay_out_models(models(), PaddleModelVersion::Server);
  base::log::ScopedCapture log(Level::Debug);
  auto e = engine();
  auto result = e.recognize(fixture("dense.png"), true, 0.8f, PaddleModelVersion::Server);
  ASSERT_TRUE(result) << result.error().chain();
  const std::string want = testing::read_bytes(kFixtures / "dense.txt");
  // The rate ignores spaces and line breaks but not order, so lines read correctly in the wrong
  // order would also raise it.
  const double cer = testing::character_error_rate(result->text, want);
  EXPECT_LE(cer, 0.03) << result->text;

  // A final line feed leaves an empty last entry. Against an empty reference any text has a rate
  // of 1, so that entry would be reported as missing.
  auto lines = split_lines(want);
  if (lines.back().empty()) lines.pop_back();
  std::vector<std::string> got;
  // The details list the blocks separately, whereas the joined text puts blocks that share a line
  // together.
  for (const auto& d : nlohmann::json::parse(result->details)) got.push_back(d["text"].get<std::string>());
  for (const std::string& line : lines) {
    // Starts at the rate of a complete miss, so a line without a likely candidate stays at 1 and
    // fails the limit of 0.6.
    double best = 1;
    for (const std::string& candidate : got) best = std::min(best, testing::character_error_rate(candidate, line));
    EXPECT_LT(best, 0.6) << "missing: " << line;
  }
  for (const std::string& text : got) EXPECT_FALSE(text.empty());
  // This is for the printed summary alone; the test does not depend on whether such a line was
  // logged.
  std::string turned = "none";
  for (const auto& line : log.sink().lines())
    if (line.message.starts_with("[OcrLite] Turned ")) turned = line.message;
  std::printf("dense.png: character error rate %.4f; %s\n", cer, turned.c_str());
}

// Batching changes no line: ten lines of each page, from a few words to the
// page's width (the narrow ones sharing a batch, padded to its widest),
// read the same in their batches as alone.
TEST_F(PipelineTest, ABatchReadsEachLineAsItReadsAlone) {
  const OcrLite ocr = pipeline();
  for (const char* page : {"dense.png", "terminal.png"}) {
    // The page is padded by 50 on each side before detection. scale_param adds that border itself,
    // so it is given the size less 100; passing the padded size would count the border twice.
    const imaging::Image padded = make_padding(imaging::to_rgb8(fixture(page).view()), 50);
    const auto boxes = get_text_boxes(ocr.det, padded, scale_param(padded.width - 100, padded.height - 100, 50, 1280),
                                      0.5f, 0.3f, 1.6f);
    ASSERT_TRUE(boxes);
    std::vector<imaging::Image> all;
    // Boxes whose corners give no crop are left out, so the crops can be fewer than the boxes.
    for (const TextBox& box : *boxes)
      if (auto crop = crop_text_box(padded, box.points)) all.push_back(std::move(*crop));
    ASSERT_GT(all.size(), 30u) << page;
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.width < b.width; });
    std::vector<imaging::Image> crops;
    // Spreads ten picks evenly from the narrowest to the widest. With 31 crops the indices are 0,
    // 3, 6, 10, 13, 16, 20, 23, 26 and 30; having more than 30 keeps them distinct.
    for (std::size_t k = 0; k < 10; ++k) crops.push_back(all[k * (all.size() - 1) / 9]);
    std::swap(crops[0], crops[7]);  // out of width order
    const auto batched = get_text_lines(ocr.rec, crops, {});
    ASSERT_TRUE(batched);
    for (std::size_t i = 0; i < crops.size(); ++i) {
      const auto alone = get_text_line(ocr.rec, crops[i]);
      ASSERT_TRUE(alone);
      // The results must come back in the order of crops, whatever order the batches were run in.
      // The text has to be equal, while the score may move by 0.01.
      EXPECT_EQ((*batched)[i].text, alone->text) << page << " line " << i << ", " << crops[i].width << " wide";
      EXPECT_NEAR((*batched)[i].score, alone->score, 0.01) << page << " line " << i;
    }
  }
}

// Light text on a dark background, where the direction network leans
// towards "upside down" for upright lines (a shell prompt at 0.997): no line
// is read upside down, and the page reads within 2 %.
TEST_F(PipelineTest, ADarkTerminalIsReadUprightWithinTwoPercent) {
  const OcrLite ocr = pipeline();
  // Works on the pipeline object directly, so the page goes through detect and assemble without
  // the engine's checks and loading.
  const auto blocks = detect(ocr, imaging::to_rgb8(fixture("terminal.png").view()),
                             DetectOptions{.angle_rollback = true, .rollback_threshold = 0.8f});
  ASSERT_TRUE(blocks) << blocks.error().text();
  const std::string text = assemble(*blocks).text;
  const double cer = testing::character_error_rate(text, testing::read_bytes(kFixtures / "terminal.txt"));
  EXPECT_LE(cer, 0.02) << text;
  std::printf("terminal.png: character error rate %.4f\n", cer);
}

}  // namespace
}  // namespace mq::ocr::paddle
