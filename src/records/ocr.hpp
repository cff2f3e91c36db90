// Records of text recognition: the reply of an HTTP recognition service
// (read from its text) and the result of the recognition commands.
//
// Member names are snake_case or single words.
//
// Thread-safety: plain values.
#pragma once

#include <optional>
#include <string>

#include "records/kit.hpp"

namespace mq::records {

// A recognition service's reply. All three members are required;
// `structured_data` may be any JSON value, null included, and is passed on
// unchanged.
struct OcrResponse {
  std::string text;
  Value structured_data;
  double confidence = 0;  // an integer reads too

  static const RecordDef& json_def();
  friend bool operator==(const OcrResponse&, const OcrResponse&) = default;
};

// The result of extract_text_from_file and extract_text_from_image.
struct OcrResult {
  std::string text;
  // A JSON text describing the recognised pieces (one entry per word or per
  // line), whose form belongs to the engine; carried as an opaque string.
  std::string details;
  std::optional<double> confidence;  // null when absent or not finite

  static const RecordDef& json_def();
  friend bool operator==(const OcrResult&, const OcrResult&) = default;
};

}  // namespace mq::records
