// The languages a recognition request can name, and their codes.
//
// A request code is matched byte for byte, case-sensitively:
//
//   request codes        OcrLanguage   Tesseract   two-letter
//   en, eng              English       eng         en
//   zh, chi, chi_sim     Chinese       chi_sim     zh   (simplified)
//   de, deu              German        deu         de
//   es, spa              Spanish       spa         es
//   ru, rus              Russian       rus         ru
//   ko, kor              Korean        kor         ko
//   fr, fra              French        fra         fr
//   ja, jpn              Japanese      jpn         ja
//   pt, por              Portuguese    por         pt
//   it, ita              Italian       ita         it
//
// Anything else ("EN", "zh-CN", "zh_TW", "nl", "") names no language.
//
// Thread-safety: pure functions over constant tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mq::ocr {

enum class OcrLanguage { English, Chinese, German, Spanish, Russian, Korean, French, Japanese, Portuguese, Italian };

std::optional<OcrLanguage> language_of_code(std::string_view code);
// "eng", "chi_sim", ...
std::string_view tesseract_code(OcrLanguage language);
// "en", "zh", ...: how a locale names the language.
std::string_view two_letter_code(OcrLanguage language);
std::optional<OcrLanguage> language_of_two_letter_code(std::string_view code);
// Debian's package of the language's Tesseract data: "tesseract-ocr-chi-sim".
std::string data_package(OcrLanguage language);

// A request's list as the engines get it: an absent list is ["en", "zh"];
// each code through the table above, in order, repetitions kept, unknown
// codes dropped; nothing left gives [English, Chinese].
std::vector<OcrLanguage> request_languages(const std::optional<std::vector<std::string>>& codes);

// The Tesseract codes joined by "+": [English, Chinese] gives "eng+chi_sim".
std::string tesseract_codes(const std::vector<OcrLanguage>& languages);

}  // namespace mq::ocr
