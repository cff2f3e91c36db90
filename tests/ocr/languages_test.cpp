/*
 * Checks how the language codes of a request become Tesseract's codes, first one at a time and
 * then as whole lists joined with "+". Codes that are not known are dropped from a list, and a
 * list with nothing left falls back to a default pair.
 */
#include "ocr/languages.hpp"

#include <gtest/gtest.h>

namespace mq::ocr {
namespace {

using L = OcrLanguage;

TEST(LanguagesTest, RequestCodesMatchByteForByte) {
  const struct {
    std::string_view code;
    std::optional<L> language;
    std::string_view tesseract;
  } cases[] = {
      {"en", L::English, "eng"},     {"eng", L::English, "eng"},     {"zh", L::Chinese, "chi_sim"},
      {"chi", L::Chinese, "chi_sim"}, {"chi_sim", L::Chinese, "chi_sim"}, {"de", L::German, "deu"},
      {"deu", L::German, "deu"},     {"es", L::Spanish, "spa"},      {"spa", L::Spanish, "spa"},
      {"ru", L::Russian, "rus"},     {"rus", L::Russian, "rus"},     {"ko", L::Korean, "kor"},
      {"kor", L::Korean, "kor"},     {"fr", L::French, "fra"},       {"fra", L::French, "fra"},
      {"ja", L::Japanese, "jpn"},    {"jpn", L::Japanese, "jpn"},    {"pt", L::Portuguese, "por"},
      {"por", L::Portuguese, "por"}, {"it", L::Italian, "ita"},      {"ita", L::Italian, "ita"},
      {"EN", std::nullopt, ""},      {"zh-CN", std::nullopt, ""},    {"zh_TW", std::nullopt, ""},
      {"", std::nullopt, ""},        {"nl", std::nullopt, ""},       {"chi_tra", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // An unknown code gives nullopt, so the empty Tesseract column of those rows is not compared.
    const auto language = language_of_code(c.code);
    EXPECT_EQ(language, c.language);
    if (language) {
      EXPECT_EQ(tesseract_code(*language), c.tesseract);
    }
  }
}

TEST(LanguagesTest, RequestListsKeepOrderAndRepeatsAndFallBackToEnglishAndChinese) {
  using Codes = std::optional<std::vector<std::string>>;
  // Traced: "fr", "nl" loses "nl" and leaves "fra"; "nl", "EN" loses both and falls back to
  // "eng+chi_sim", just like an empty or absent list; "en", "eng" keeps both and gives "eng+eng".
  const struct {
    Codes codes;
    std::string tesseract;
  } cases[] = {
      {std::nullopt, "eng+chi_sim"},
      {Codes{{"en", "eng"}}, "eng+eng"},
      {Codes{{"fr", "nl"}}, "fra"},
      {Codes{{"nl", "EN"}}, "eng+chi_sim"},
      {Codes{std::vector<std::string>{}}, "eng+chi_sim"},
      {Codes{{"zh", "en"}}, "chi_sim+eng"},
      {Codes{{"ja"}}, "jpn"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tesseract_codes(request_languages(c.codes)), c.tesseract);
  }
  // The package name has a hyphen where the language code has an underscore: chi_sim becomes
  // chi-sim.
  EXPECT_EQ(data_package(L::Chinese), "tesseract-ocr-chi-sim");
  EXPECT_EQ(data_package(L::Japanese), "tesseract-ocr-jpn");
}

}  // namespace
}  // namespace mq::ocr
