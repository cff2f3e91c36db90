#include "ocr/system.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "imaging/decode.hpp"
#include "records/value.hpp"
#include "support/scoped_env.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::ocr::system {
namespace {

using L = OcrLanguage;
using Env = std::map<std::string, std::string>;

Getenv getenv_of(const Env& env) {
  return [&env](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
}

TEST(SystemLanguagesTest, TheFirstVariableSetGivesTheProfilesLanguages) {
  const struct {
    Env env;
    std::vector<L> languages;
  } cases[] = {
      {{}, {L::English}},
      {{{"LANG", "C"}}, {L::English}},
      {{{"LANG", "POSIX"}}, {L::English}},
      {{{"LANG", "C.UTF-8"}}, {L::English}},
      {{{"LANG", "de_DE.UTF-8"}}, {L::German}},
      {{{"LANGUAGE", "zh_CN:en_US:fr"}, {"LANG", "de_DE.UTF-8"}}, {L::Chinese, L::English, L::French}},
      {{{"LANGUAGE", ""}, {"LC_ALL", "ja_JP.UTF-8"}, {"LANG", "en_US.UTF-8"}}, {L::Japanese}},
      {{{"LC_MESSAGES", "ru_RU@euro"}, {"LANG", "en_US"}}, {L::Russian}},
      {{{"LANGUAGE", "en:en_GB::pt_BR"}}, {L::English, L::Portuguese}},
      {{{"LANG", "sr@latin"}}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(profile_languages(getenv_of(c.env)), c.languages) << ::testing::PrintToString(c.env);
  }
}

TEST(SystemLanguagesTest, OnlyInstalledDataIsUsedAndMissingDataNamesItsPackage) {
  vellum::testing::TempDir data;
  std::ofstream(data.path() / "eng.traineddata") << "x";
  std::ofstream(data.path() / "fra.traineddata") << "x";
  const struct {
    Env env;
    std::string languages, error;
  } cases[] = {
      {{{"LANG", "C"}}, "eng", ""},
      {{{"LANGUAGE", "ja:fr:en"}}, "fra+eng", ""},
      {{{"LANGUAGE", "ja"}}, "", "No text-recognition data is installed for the profile's languages; install tesseract-ocr-jpn"},
      {{{"LANGUAGE", "zh:ko"}}, "",
       "No text-recognition data is installed for the profile's languages; install tesseract-ocr-chi-sim "
       "tesseract-ocr-kor"},
      {{{"LANG", "nl_NL.UTF-8"}}, "", "Text recognition supports none of the profile's languages (nl)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env));
    auto languages = installed_languages(getenv_of(c.env), data.path());
    if (c.error.empty()) {
      ASSERT_TRUE(languages) << languages.error().message();
      EXPECT_EQ(*languages, c.languages);
    } else {
      ASSERT_FALSE(languages);
      EXPECT_EQ(languages.error().message(), c.error);
    }
  }
  EXPECT_EQ(tessdata_dir(getenv_of({{"TESSDATA_PREFIX", "/data"}})), std::filesystem::path("/data"));
  EXPECT_EQ(tessdata_dir(getenv_of({})), std::filesystem::path(MQ_TESSDATA_DIR));
}

// The real library, with the profile set to the C locale.
class SystemEngineTest : public ::testing::Test {
 protected:
  SystemEngineTest() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "TESSDATA_PREFIX"}) env_.set(name, std::nullopt);
    env_.set("LANG", "C");
  }
  testing::ScopedEnv env_;
};

TEST_F(SystemEngineTest, ReadsTheEnglishLinesWordByWord) {
  auto image = imaging::decode_image_file(std::filesystem::path(MQ_OCR_FIXTURES) / "lines.png");
  ASSERT_TRUE(image) << image.error();
  auto result = recognize_text(*image);
  ASSERT_TRUE(result) << result.error().chain();
  EXPECT_TRUE(result->text.starts_with("The quick brown fox jumps over the lazy dog.\n"
                                       "Invoice 2024-07, total: $1,234.56 (paid).\n"
                                       "Call +1 555 0199 before 9:30, or write to ops@example.com!"))
      << result->text;
  EXPECT_EQ(result->confidence, 1.0);

  // One object per word, its members in byte order, every value a string.
  const records::Value details = records::Value::parse(result->details);
  ASSERT_TRUE(details.is_array());
  std::size_t spaces_and_breaks = 0;
  for (char c : result->text) spaces_and_breaks += c == ' ' || c == '\n';
  EXPECT_EQ(details.size(), spaces_and_breaks + 1) << result->details;
  for (const records::Value& word : details) {
    ASSERT_EQ(word.size(), 6u) << word;
    for (const auto& [key, value] : word.items()) EXPECT_TRUE(value.is_string()) << key;
    EXPECT_EQ(word.at("conf"), "1.0");
  }
  EXPECT_EQ(details.at(0).at("text"), "The");
  std::size_t objects = 0;
  for (std::size_t at = result->details.find('{'); at != std::string::npos; at = result->details.find('{', at + 1)) {
    std::size_t previous = at;
    for (const char* key : {"\"conf\":", "\"height\":", "\"left\":", "\"text\":", "\"top\":", "\"width\":"}) {
      const std::size_t found = result->details.find(key, previous);
      ASSERT_NE(found, std::string::npos) << key;
      previous = found;
    }
    ++objects;
  }
  EXPECT_EQ(objects, details.size());
}

TEST_F(SystemEngineTest, BlankAndEmptyImages) {
  imaging::Image white = imaging::Image::blank(200, 100, imaging::PixelFormat::Rgba8);
  std::fill(white.pixels.begin(), white.pixels.end(), 255);
  auto blank = recognize_text(white);
  ASSERT_TRUE(blank) << blank.error().chain();
  EXPECT_EQ(*blank, (records::OcrResult{"", "[]", 1.0}));

  // No pixels: Tesseract is never asked, so even missing data does not matter.
  env_.set("LANGUAGE", "ja");
  EXPECT_EQ(*recognize_text(imaging::Image::blank(0, 10, imaging::PixelFormat::Rgb8)),
            (records::OcrResult{"", "[]", std::nullopt}));
}

TEST_F(SystemEngineTest, AProfileLanguageWithoutDataFails) {
  env_.set("LANGUAGE", "ja");
  auto result = recognize_text(imaging::Image::blank(10, 10, imaging::PixelFormat::Rgb8));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "No text-recognition data is installed for the profile's languages; install tesseract-ocr-jpn");
}

}  // namespace
}  // namespace mq::ocr::system
