/*
 * Recognizes text with libtesseract inside the process, in the languages of the user's profile.
 * recognize_text asks installed_languages which of the profile's languages have data on disk, sets
 * up a new Tesseract instance with them, and walks its words once to build both the text and the
 * JSON details. The environment is read through a Getenv parameter, so the language and folder
 * choices depend on nothing but their arguments and the disk. The limit on OpenMP has to be set
 * before recognition starts.
 */
#include "ocr/system.hpp"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/log.hpp"
#include "imaging/convert.hpp"
#include "records/json_writer.hpp"

namespace mq::ocr::system {
namespace {

constexpr const char* kTarget = "mirabelquill_lib::ocr::system";

// The variable the profile's languages come from, split into entries.
std::vector<std::string> profile_entries(const Getenv& getenv) {
  // The order is gettext's: the first variable that yields an entry wins and the later ones are
  // not read.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::vector<std::string> entries;
    std::string_view rest = value;
    // Only LANGUAGE holds a list; a locale name holds no ':'.
    while (!rest.empty()) {
      // Empty entries are dropped: "de::en_GB" gives "de" and "en_GB". Without a further colon the
      // substr takes the whole rest and the loop ends.
      const std::size_t colon = rest.find(':');
      if (colon != 0) entries.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    // A value of nothing but colons yields no entry, so the next variable gets its turn.
    if (!entries.empty()) return entries;
  }
  return {};
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

struct Word {
  std::string text;
  int left, top, width, height;
};

// Numbers are written as JSON strings, and conf is the fixed text "1.0" rather than a measured
// value.
std::string details_of(const std::vector<Word>& words) {
  std::string out;
  records::JsonWriter json(out);
  json.begin_array();
  for (const Word& w : words) {
    json.element();
    json.begin_object();
    json.key("conf");
    json.string("1.0");
    json.key("height");
    json.string(std::to_string(w.height));
    json.key("left");
    json.string(std::to_string(w.left));
    json.key("text");
    json.string(w.text);
    json.key("top");
    json.string(std::to_string(w.top));
    json.key("width");
    json.string(std::to_string(w.width));
    json.end_object();
  }
  json.end_array();
  return out;
}

// Tesseract parallelises with OpenMP, whose waiting threads spin: on a busy
// desktop that costs far more than it gains (lines.png took 10 s of wall
// time with OpenMP teams against 0.6 s without). With no parallel level
// allowed every region runs on its caller's thread alone. OMP_THREAD_LIMIT,
// when the user sets it, is theirs to decide.
void run_tesseract_single_threaded() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (std::getenv("OMP_THREAD_LIMIT") == nullptr) omp_set_max_active_levels(0);
  });
}

// GetUTF8Text hands over an array made with new[], which the unique_ptr frees; a null result
// becomes an empty string.
std::string utf8_text(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level) {
  std::unique_ptr<char[]> text(it.GetUTF8Text(level));
  return text ? std::string(text.get()) : std::string();
}

}  // namespace

std::vector<OcrLanguage> profile_languages(const Getenv& getenv, std::vector<std::string>* unknown) {
  const std::vector<std::string> entries = profile_entries(getenv);
  // No variable set means English, whereas variables naming only unsupported languages lead to an
  // empty list and an entry in `unknown` for each.
  if (entries.empty()) return {OcrLanguage::English};
  std::vector<OcrLanguage> out;
  for (const std::string& entry : entries) {
    // Cuts off territory, encoding and modifier: "de_AT.UTF-8@euro" becomes "de" and "C.UTF-8"
    // becomes "C".
    const std::string part = entry.substr(0, entry.find_first_of("_.@"));
    std::optional<OcrLanguage> language =
        part == "C" || part == "POSIX" ? std::optional(OcrLanguage::English) : language_of_two_letter_code(part);
    if (!language) {
      if (unknown != nullptr) unknown->push_back(part);
      continue;
    }
    // Keeps the profile's order of preference and drops repeats, so "de_AT:de_DE" asks for one
    // language, not two.
    if (std::find(out.begin(), out.end(), *language) == out.end()) out.push_back(*language);
  }
  return out;
}

std::filesystem::path tessdata_dir(const Getenv& getenv) {
  const char* prefix = getenv("TESSDATA_PREFIX");
  return prefix != nullptr && *prefix != '\0' ? std::filesystem::path(prefix) : std::filesystem::path(MQ_TESSDATA_DIR);
}

// One installed language is enough to succeed; the others are then left out without an error.
// Failing that, the message names the packages to install, or the unknown entries when no wanted
// language is supported at all.
Result<std::string> installed_languages(const Getenv& getenv, const std::filesystem::path& data_dir) {
  std::vector<std::string> unknown;
  const std::vector<OcrLanguage> wanted = profile_languages(getenv, &unknown);
  std::vector<std::string> codes, packages;
  for (OcrLanguage language : wanted) {
    const std::string code(tesseract_code(language));
    // The overload with an error code reports an unreadable folder as "no such file" instead of
    // throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(data_dir / (code + ".traineddata"), error)) {
      codes.push_back(code);
    } else {
      packages.push_back(data_package(language));
    }
  }
  // Tesseract takes several languages as one string joined by plus signs, such as "deu+eng".
  if (!codes.empty()) return join(codes, "+");
  if (!packages.empty()) {
    return fail(fmt::format("No text-recognition data is installed for the profile's languages; install {}",
                            join(packages, " ")));
  }
  return fail(fmt::format("Text recognition supports none of the profile's languages ({})", join(unknown, ", ")));
}

Result<records::OcrResult> recognize_text(const imaging::Image& image) {
  // Answered before the language lookup, so an empty image succeeds even where no recognition data
  // is installed.
  if (image.empty()) return records::OcrResult{"", "[]", std::nullopt};
  const Getenv getenv = [](const char* name) { return std::getenv(name); };
  const std::filesystem::path data_dir = tessdata_dir(getenv);
  auto languages = installed_languages(getenv, data_dir);
  if (!languages) return base::unexpected(std::move(languages).error());

  run_tesseract_single_threaded();
  tesseract::TessBaseAPI api;
  // Tesseract's notes ("Estimating resolution as ...") go nowhere.
  api.SetVariable("debug_file", "/dev/null");
  // Init returns 0 on success.
  if (api.Init(data_dir.c_str(), languages->c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    return fail(fmt::format("Tesseract could not load the languages {} from {}", *languages, data_dir.string()));
  }
  api.SetPageSegMode(tesseract::PSM_AUTO);
  const imaging::Image rgb = imaging::to_rgb8(image.view());
  // The 3 is bytes per pixel, matching the RGB conversion above; the stride tells Tesseract where
  // each row starts.
  api.SetImage(rgb.pixels.data(), static_cast<int>(rgb.width), static_cast<int>(rgb.height), 3,
               static_cast<int>(rgb.stride()));
  if (api.Recognize(nullptr) != 0) return fail("Tesseract could not recognize the image");

  std::string text, line;
  std::vector<Word> words;
  // Does nothing while no word is pending, so the call at the very first word adds no blank line.
  const auto end_line = [&] {
    if (line.empty()) return;
    if (!text.empty()) text += '\n';
    text += line;
    line.clear();
  };
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it && !it->Empty(tesseract::RIL_WORD)) {
    // The `continue` below jumps to the loop's condition, so Next still runs and a skipped word
    // cannot stall the walk.
    do {
      // Comes before the test for blanks: a blank word that opens a line must still close the line
      // before it.
      if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) end_line();
      Word word{utf8_text(*it, tesseract::RIL_WORD), 0, 0, 0, 0};
      // A stray mark can come out as a word of blanks: no word at all.
      if (word.text.find_first_not_of(" \t\n") == std::string::npos) continue;
      int right = 0, bottom = 0;
      // The box comes as edges: left 10 and right 52 make a width of 42.
      it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &right, &bottom);
      word.width = right - word.left;
      word.height = bottom - word.top;
      if (!line.empty()) line += ' ';
      line += word.text;
      words.push_back(std::move(word));
    } while (it->Next(tesseract::RIL_WORD));
  }
  // The last line has no following line to close it.
  end_line();
  MQ_DEBUG(kTarget, "[OCR] Recognized {} words with {}", words.size(), *languages);
  // The confidence is a constant 1.0, not an average over the words.
  return records::OcrResult{std::move(text), details_of(words), 1.0};
}

}  // namespace mq::ocr::system
