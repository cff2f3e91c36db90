/*
 * Builds the pipeline's error values and turns them into text. The factories fix the kind and
 * derive a debug form from the cause; text() and debug() then wrap one or the other in the kind's
 * name.
 */
#include "ocr/paddle/ocr_error.hpp"

#include <fmt/format.h>

namespace mq::ocr::paddle {

OcrError OcrError::ort(std::string text, std::string debug) {
  // Without a debug form from the caller, the text is quoted and escaped.
  if (debug.empty()) debug = fmt::format("{:?}", text);
  return {Kind::Ort, std::move(text), std::move(debug)};
}

OcrError OcrError::io(std::string text, int error_number) {
  // Formatted before `text` is moved into the result.
  std::string debug = fmt::format("Os {{ code: {}, message: {:?} }}", error_number, text);
  return {Kind::Io, std::move(text), std::move(debug)};
}

OcrError OcrError::image(std::string text) {
  std::string debug = fmt::format("{:?}", text);
  return {Kind::ImageError, std::move(text), std::move(debug)};
}

std::string OcrError::text() const {
  switch (kind) {
    case Kind::Ort: return "Ort error: " + cause;
    case Kind::Io: return "Io error: " + cause;
    case Kind::SessionNotInitialized: return "Session not initialized";
    case Kind::ImageError: return "Image error: " + cause;
  }
  // Reached only when `kind` holds no listed enumerator.
  return cause;
}

std::string OcrError::debug() const {
  switch (kind) {
    case Kind::Ort: return "Ort(" + cause_debug + ")";
    case Kind::Io: return "Io(" + cause_debug + ")";
    case Kind::SessionNotInitialized: return "SessionNotInitialized";
    case Kind::ImageError: return "ImageError(" + cause_debug + ")";
  }
  return cause_debug;
}

}  // namespace mq::ocr::paddle
