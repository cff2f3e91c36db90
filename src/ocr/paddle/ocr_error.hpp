// The error of the model pipeline's steps: what failed (the runtime, a file,
// a network that has no session, an image operation) and the cause's text.
//
// `text()` is what a message quotes ("Ort error: {cause}"); `debug()` names
// the kind with the cause's debug form in parentheses, for the log.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "base/result.hpp"

namespace mq::ocr::paddle {

struct OcrError {
  enum class Kind { Ort, Io, SessionNotInitialized, ImageError };

  Kind kind = Kind::SessionNotInitialized;
  std::string cause;        // the cause's own text; empty for SessionNotInitialized
  std::string cause_debug;  // the cause's debug form

  static OcrError ort(std::string text, std::string debug = {});
  static OcrError io(std::string text, int error_number);
  static OcrError session_not_initialized() { return {}; }
  static OcrError image(std::string text);

  // "Ort error: {}", "Io error: {}", "Session not initialized", "Image error: {}".
  std::string text() const;
  // "Ort(...)", "Io(...)", "SessionNotInitialized", "ImageError(...)".
  std::string debug() const;

  friend bool operator==(const OcrError&, const OcrError&) = default;
};

template <class T>
using Outcome = base::Result<T, OcrError>;

inline base::Unexpected<OcrError> failure(OcrError error) { return base::unexpected(std::move(error)); }

}  // namespace mq::ocr::paddle
