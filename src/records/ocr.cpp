/*
 * Binds JSON member names to the fields of the two recognition records. A service's reply must
 * carry a confidence, while a command's result may lack one, so the two definitions differ there.
 */
#include "records/ocr.hpp"

namespace mq::records {

const RecordDef& OcrResponse::json_def() {
  static const RecordDef def = RecordDef::of<OcrResponse>("OcrResponse", {
      required<&OcrResponse::text>("text"),
      required<&OcrResponse::structured_data>("structured_data"),
      required<&OcrResponse::confidence>("confidence"),
  });
  return def;
}

const RecordDef& OcrResult::json_def() {
  static const RecordDef def = RecordDef::of<OcrResult>("OcrResult", {
      required<&OcrResult::text>("text"),
      required<&OcrResult::details>("details"),
      optional<&OcrResult::confidence>("confidence"),
  });
  return def;
}

}  // namespace mq::records
