#include "ocr/tesseract.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fakes/recording_launcher.hpp"
#include "imaging/decode.hpp"

#include <fmt/format.h>

namespace mq::ocr::tesseract {
namespace {

using L = OcrLanguage;
constexpr const char* kHeader = "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n";

// A TSV row: level, the five numbers, the box left at 0, conf and text.
std::string row(int level, int page, int block, int par, int line, int word, std::string_view conf,
                std::string_view text = "") {
  return fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t0\t0\t10\t10\t{}\t{}\n", level, page, block, par, line, word, conf, text);
}

TEST(TesseractTsvTest, TwoLinesGiveOneTextAndTwoLineObjects) {
  const std::string tsv = std::string(kHeader) + row(1, 1, 0, 0, 0, 0, "-1") + row(2, 1, 1, 0, 0, 0, "-1") +
                          row(3, 1, 1, 1, 0, 0, "-1") + row(4, 1, 1, 1, 1, 0, "-1") +
                          row(5, 1, 1, 1, 1, 1, "90", "Hello") + row(5, 1, 1, 1, 1, 2, "80", "world") +
                          row(4, 1, 1, 1, 2, 0, "-1") + row(5, 1, 1, 1, 2, 1, "70.5", "again");
  auto result = result_from_tsv(tsv);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->text, "Hello world again");
  EXPECT_EQ(result->details,
            "[\n"
            "  {\n"
            "    \"text\": \"Hello world\",\n"
            "    \"confidence\": \"85.00\",\n"
            "    \"line_pos\": \"level4page_num1block_num1par_num1line_num2\"\n"
            "  },\n"
            "  {\n"
            "    \"text\": \"again\",\n"
            "    \"confidence\": \"70.50\"\n"
            "  }\n"
            "]");
  EXPECT_DOUBLE_EQ(*result->confidence, (90 + 80 + 70.5 - 5) / 8);
}

TEST(TesseractTsvTest, ConfidenceAndEmptyTables) {
  const struct {
    const char* name;
    std::string tsv;
    std::string text, details;
    double confidence;
  } cases[] = {
      {"a structural row counts", std::string(kHeader) + row(4, 1, 1, 1, 1, 0, "-1") + row(5, 1, 1, 1, 1, 1, "90", "Hi"),
       "Hi", "[\n  {\n    \"text\": \"Hi\",\n    \"confidence\": \"90.00\"\n  }\n]", 44.5},
      {"no word rows", std::string(kHeader) + row(1, 1, 0, 0, 0, 0, "-1") + row(2, 1, 1, 0, 0, 0, "-1"), "", "[]", -1},
      {"only the header", kHeader, "", "[]", 0.0},
      {"nothing at all", "", "", "[]", 0.0},
      // A repeated word number is passed over, its text still in `text`.
      {"a word out of order", std::string(kHeader) + row(5, 1, 1, 1, 1, 2, "60", "a") + row(5, 1, 1, 1, 1, 1, "90", "b"),
       "a b", "[\n  {\n    \"text\": \"a\",\n    \"confidence\": \"60.00\"\n  }\n]", 75},
      // Means are 32-bit: 91.354 + 91.355 over two.
      {"two decimals", std::string(kHeader) + row(5, 1, 1, 1, 1, 1, "91.354", "x") + row(5, 1, 1, 1, 1, 2, "91.354", "y"),
       "x y", "[\n  {\n    \"text\": \"x y\",\n    \"confidence\": \"91.35\"\n  }\n]", double(91.354f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = result_from_tsv(c.tsv);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->text, c.text);
    EXPECT_EQ(result->details, c.details);
    EXPECT_DOUBLE_EQ(*result->confidence, c.confidence);
  }
}

TEST(TesseractTsvTest, OutputThatIsNoTableFails) {
  EXPECT_EQ(result_from_tsv(std::string(kHeader) + "5\t1\tx\n").error().message(),
            "Failed to read Tesseract's output: line 2 is no table row");
  EXPECT_EQ(result_from_tsv(std::string(kHeader) + row(5, 1, 1, 1, 1, 1, "90", "\xff")).error().message(),
            "Failed to read Tesseract's output: it is not UTF-8 text");
}

const imaging::Image& small_image() {
  static const imaging::Image image = imaging::Image::blank(8, 8, imaging::PixelFormat::Rgb8);
  return image;
}

TEST(TesseractProgramTest, RunsTesseractWithTheLanguagesCodes) {
  fakes::RecordingLauncher launcher([](const platform::ProcessRequest&) {
    return platform::ProcessOutput{0, std::string(kHeader), ""};
  });
  ASSERT_TRUE(recognize_text(launcher, small_image(), {L::English, L::Chinese}));
  ASSERT_TRUE(recognize_text(launcher, small_image(), {L::Japanese}));
  const auto requests = launcher.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].program, "tesseract");
  EXPECT_EQ(requests[0].search_path, std::getenv("PATH"));
  EXPECT_EQ(requests[0].default_env, std::vector<std::string>{"OMP_THREAD_LIMIT=1"});
  const auto expected = [&](const platform::ProcessRequest& r, std::string codes) {
    return std::vector<std::string>{r.args[0], "stdout", "-l", std::move(codes), "--dpi", "600", "--psm", "1",
                                    "--oem", "1", "-c", "tessedit_create_tsv=1", "tsv"};
  };
  EXPECT_EQ(requests[0].args, expected(requests[0], "eng+chi_sim"));
  EXPECT_EQ(requests[1].args, expected(requests[1], "jpn"));
  EXPECT_NE(requests[0].args[0], requests[1].args[0]);
  const std::string name = std::filesystem::path(requests[0].args[0]).filename().string();
  EXPECT_TRUE(name.starts_with("mirabelquill_ocr_") && name.ends_with(".png") && name.size() == 27) << name;
}

// The screenshot is private while the program reads it, and gone afterwards
// however the run ended.
TEST(TesseractProgramTest, TheTemporaryImageIsPrivateAndAlwaysRemoved) {
  using Answer = fakes::RecordingLauncher::Answer;
  const struct {
    const char* name;
    Answer answer;
    std::string error;
  } cases[] = {
      {"success", platform::ProcessOutput{0, std::string(kHeader), ""}, ""},
      {"start failure", base::unexpected(vellum::IoError::from_errno(ENOENT)),
       "Failed to start tesseract (is it installed?): No such file or directory (os error 2)"},
      {"exit status", platform::ProcessOutput{1, "", "Error opening data file jpn.traineddata\n"},
       "Tesseract failed with exit status 1: Error opening data file jpn.traineddata"},
      {"signal", platform::ProcessOutput{std::nullopt, "", ""}, "Tesseract failed with a signal: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    unsigned mode = 0;
    fakes::RecordingLauncher launcher([&](const platform::ProcessRequest& request) {
      path = request.args[0];
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
      return c.answer;
    });
    auto result = recognize_text(launcher, small_image(), {L::English});
    EXPECT_EQ(mode, 0600u);
    EXPECT_FALSE(std::filesystem::exists(path));
    if (c.error.empty()) {
      EXPECT_TRUE(result);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), c.error);
    }
  }
  // An image without pixels fails before the program runs, leaving nothing.
  fakes::RecordingLauncher launcher;
  auto empty = recognize_text(launcher, imaging::Image::blank(0, 3, imaging::PixelFormat::Rgb8), {L::English});
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().message().starts_with("Failed to write the temporary image: cannot encode"));
  EXPECT_TRUE(launcher.requests().empty());
}

imaging::Image fixture(const char* name) {
  auto image = imaging::decode_image_file(std::filesystem::path(MQ_OCR_FIXTURES) / name);
  if (!image) throw std::runtime_error(image.error());
  return std::move(image).value();
}

// The real program skips a language whose data is missing when others load,
// and fails when none does.
TEST(TesseractProgramTest, TheRealProgramReadsTheFixture) {
  auto result = recognize_text(platform::system_launcher(), fixture("lines.png"),
                               {L::Chinese, L::English, L::Japanese});
  ASSERT_TRUE(result) << result.error().chain();
  EXPECT_NE(result->text.find("The quick brown fox jumps over the lazy dog."), std::string::npos) << result->text;
  EXPECT_NE(result->text.find("$1,234.56"), std::string::npos) << result->text;
  EXPECT_EQ(result->text.find('\n'), std::string::npos);
  EXPECT_GT(*result->confidence, 50);

  auto japanese = recognize_text(platform::system_launcher(), fixture("lines.png"), {L::Japanese});
  ASSERT_FALSE(japanese);
  EXPECT_TRUE(japanese.error().message().starts_with("Tesseract failed with exit status 1: ")) << japanese.error().message();
  EXPECT_NE(japanese.error().message().find("jpn"), std::string::npos);
}

}  // namespace
}  // namespace mq::ocr::tesseract
