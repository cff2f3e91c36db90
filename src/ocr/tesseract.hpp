// The Tesseract program as an engine (provider "tesseract"): the image goes
// to a temporary PNG file, "tesseract" runs over it (found through PATH,
// started by a platform::ProcessLauncher, waited for without a time limit)
// and its tab-separated word table becomes the result.
//
// Arguments: FILE stdout -l CODES --dpi 600 --psm 1 --oem 1
//            -c tessedit_create_tsv=1 tsv
// where CODES are the request's languages joined by "+" ("eng+chi_sim"),
// and OMP_THREAD_LIMIT=1 in its environment unless this process sets it.
//
// The temporary file is made with mkstemps in the system's temporary folder
// ("mirabelquill_ocr_XXXXXX.png": six random characters, created exclusively
// with mode 0600, since a screenshot is often private) and removed on every
// path, success or failure.
//
// Result, from the table (result_from_tsv):
// - text: every non-empty text cell, in row order, joined by one space
//   (lines are not separated);
// - details: one object per line, written with two-space indentation:
//   "text" (the line's words), "confidence" (their mean, two decimals) and
//   "line_pos" ("level4page_num1block_num1par_num1line_num2": the structural
//   row that closed the line; a line closed by the table's end has none);
// - confidence: the mean of the conf column over every row, structural rows
//   (conf -1) included, in 32-bit floating point; 0.0 for a table without rows.
//
// Failures: the file cannot be written; the program cannot be started; it
// exits with a failure status (its standard error is in the message); its
// output is not a readable table.
//
// Thread-safety: concurrent calls run separate processes with separate files.
#pragma once

#include <string_view>
#include <vector>

#include "imaging/image.hpp"
#include "ocr/error.hpp"
#include "ocr/languages.hpp"
#include "platform/process.hpp"
#include "records/ocr.hpp"

namespace mq::ocr::tesseract {

Result<records::OcrResult> recognize_text(platform::ProcessLauncher& launcher, const imaging::Image& image,
                                          const std::vector<OcrLanguage>& languages);

// The result of one TSV table (its header line first).
Result<records::OcrResult> result_from_tsv(std::string_view tsv);

}  // namespace mq::ocr::tesseract
