// The error of text recognition: a message and the causes beneath it.
//
// A step that fails because a lower step failed keeps that failure as its
// cause (`context`) instead of folding it into its own text, so callers
// choose how much to show: the commands write only the outermost message
// into their texts ("OCR failed: {}", "Failed to download models: {}"),
// while log lines give the whole chain.
//
// Thread-safety: plain values.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace mq::ocr {

class Error {
 public:
  explicit Error(std::string message) : messages_{std::move(message)} {}

  // A new error with `message` on top and this one beneath it.
  Error context(std::string message) && {
    messages_.insert(messages_.begin(), std::move(message));
    return std::move(*this);
  }

  // The outermost message alone.
  const std::string& message() const { return messages_.front(); }
  // The messages beneath it, the nearest first.
  std::vector<std::string> causes() const { return {messages_.begin() + 1, messages_.end()}; }
  // Every message, outermost first, joined by ": ", for log lines.
  std::string chain() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::vector<std::string> messages_;  // outermost first; never empty
};

template <class T>
using Result = base::Result<T, Error>;

inline base::Unexpected<Error> fail(std::string message) { return base::unexpected(Error(std::move(message))); }

}  // namespace mq::ocr
