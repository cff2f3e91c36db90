// The platform's text recognizer, engine of the providers "auto" and
// "windows". Linux has no recognizer of its own, so this is libtesseract run
// in-process (its LSTM engine, page layout found automatically).
//
// Like a desktop's recognizer it reads the user's languages, never the
// request's: the first of LANGUAGE (a list of entries separated by ':'),
// LC_ALL, LC_MESSAGES and LANG that is set and not empty gives them. Each
// entry's part before "_", "." or "@" is matched against the two-letter codes
// of languages.hpp ("de_DE.UTF-8" is German); "C" and "POSIX" mean English,
// and so does a profile with none of the variables set. Of those, the
// languages whose Tesseract data is installed are used, in order, once each;
// none left fails, naming the Debian packages that would supply them.
//
// The data folder is TESSDATA_PREFIX when set (as for Tesseract itself),
// else the build's MQ_TESSDATA_DIR.
//
// Result (records::OcrResult):
// - text: the lines, joined by "\n"; a line's words joined by one space; a
//   line without any word text adds nothing;
// - details: a compact JSON array, one object per word in reading order
//   (words Tesseract reads as blanks, stray marks, are left out),
//   members in byte order: "conf" ("1.0"), "height", "left", "text", "top",
//   "width", every value a string, the geometry in pixels of the image;
// - confidence: 1.0 once recognition ran.
// An image with a width or height of 0 never reaches Tesseract: "", "[]" and
// no confidence.
//
// Tesseract runs single-threaded (see system.cpp) unless OMP_THREAD_LIMIT is
// set.
//
// Thread-safety: every call has its own TessBaseAPI; calls may run at once.
// libtesseract's OpenMP threads are not instrumented for ThreadSanitizer, so
// its tests stay out of the "concurrency" label.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/image.hpp"
#include "ocr/error.hpp"
#include "ocr/languages.hpp"
#include "records/ocr.hpp"

namespace mq::ocr::system {

using Getenv = std::function<const char*(const char*)>;

// The profile's languages, as described above (English when none is set),
// before the installed data is consulted. `unknown` receives the language
// parts that name none of ours.
std::vector<OcrLanguage> profile_languages(const Getenv& getenv, std::vector<std::string>* unknown = nullptr);

// The data folder the engine reads.
std::filesystem::path tessdata_dir(const Getenv& getenv);

// The Tesseract languages to load ("eng+chi_sim"): the profile's, where
// their data is installed in `data_dir`.
Result<std::string> installed_languages(const Getenv& getenv, const std::filesystem::path& data_dir);

// Recognizes `image` with this process's environment.
Result<records::OcrResult> recognize_text(const imaging::Image& image);

}  // namespace mq::ocr::system
