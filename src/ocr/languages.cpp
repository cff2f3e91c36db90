/*
 * Translates between request codes, OcrLanguage values and the names Tesseract, locales and Debian
 * use, from one constant table. Lookups by language index the table directly, while lookups by
 * code scan its rows. request_languages never returns an empty list, so tesseract_codes has
 * something to join when given its result.
 */
#include "ocr/languages.hpp"

#include <array>

namespace mq::ocr {
namespace {

struct Entry {
  OcrLanguage language;
  std::string_view tesseract;
  std::string_view two_letter;
  std::array<std::string_view, 3> request_codes;  // empty slots unused
};

// The rows follow the order of OcrLanguage's enumerators, because entry() uses the enumerator's
// value as the index. A new language needs the same position in both.
constexpr std::array<Entry, 10> kTable{{
    {OcrLanguage::English, "eng", "en", {"en", "eng", ""}},
    {OcrLanguage::Chinese, "chi_sim", "zh", {"zh", "chi", "chi_sim"}},
    {OcrLanguage::German, "deu", "de", {"de", "deu", ""}},
    {OcrLanguage::Spanish, "spa", "es", {"es", "spa", ""}},
    {OcrLanguage::Russian, "rus", "ru", {"ru", "rus", ""}},
    {OcrLanguage::Korean, "kor", "ko", {"ko", "kor", ""}},
    {OcrLanguage::French, "fra", "fr", {"fr", "fra", ""}},
    {OcrLanguage::Japanese, "jpn", "ja", {"ja", "jpn", ""}},
    {OcrLanguage::Portuguese, "por", "pt", {"pt", "por", ""}},
    {OcrLanguage::Italian, "ita", "it", {"it", "ita", ""}},
}};

const Entry& entry(OcrLanguage language) { return kTable[static_cast<std::size_t>(language)]; }

}  // namespace

std::optional<OcrLanguage> language_of_code(std::string_view code) {
  // Unused slots are empty and would compare equal to an empty code, so it has to be turned away
  // before the scan.
  if (code.empty()) return std::nullopt;
  for (const Entry& e : kTable) {
    for (std::string_view c : e.request_codes) {
      if (c == code) return e.language;
    }
  }
  return std::nullopt;
}

std::string_view tesseract_code(OcrLanguage language) { return entry(language).tesseract; }
std::string_view two_letter_code(OcrLanguage language) { return entry(language).two_letter; }

std::optional<OcrLanguage> language_of_two_letter_code(std::string_view code) {
  for (const Entry& e : kTable) {
    if (e.two_letter == code) return e.language;
  }
  return std::nullopt;
}

std::string data_package(OcrLanguage language) {
  std::string name = "tesseract-ocr-" + std::string(tesseract_code(language));
  // Debian package names cannot contain underscores, so "chi_sim" ends up as "chi-sim".
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

std::vector<OcrLanguage> request_languages(const std::optional<std::vector<std::string>>& codes) {
  std::vector<OcrLanguage> out;
  for (const std::string& code : codes.value_or(std::vector<std::string>{"en", "zh"})) {
    if (auto language = language_of_code(code)) out.push_back(*language);
  }
  // A list of only unknown codes lands here too: ["nl"] gives English and Chinese, but ["nl",
  // "de"] gives German alone.
  if (out.empty()) out = {OcrLanguage::English, OcrLanguage::Chinese};
  return out;
}

std::string tesseract_codes(const std::vector<OcrLanguage>& languages) {
  std::string out;
  for (OcrLanguage language : languages) {
    if (!out.empty()) out += '+';
    out += tesseract_code(language);
  }
  return out;
}

}  // namespace mq::ocr
