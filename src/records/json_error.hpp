// JsonError: a failure of reading (or, in principle, writing) JSON.
//
// Failures of the text reader carry the position where they were found; the
// value reader's failures carry none. The display text is the message followed
// by " at line {line} column {column}" when there is a position.
//
// Thread-safety: a plain value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace mq::records {

struct TextPosition {
  std::size_t line = 0;    // from 1
  std::size_t column = 0;  // bytes of the line up to and including the failing byte
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

class JsonError {
 public:
  explicit JsonError(std::string message, std::optional<TextPosition> at = std::nullopt)
      : message_(std::move(message)), at_(at) {}

  const std::string& message() const { return message_; }
  const std::optional<TextPosition>& position() const { return at_; }

  // "missing field `name` at line 1 column 2", or the bare message.
  std::string to_string() const;
  // Error("missing field `name`", line: 1, column: 2); line and column are 0
  // for a failure without position.
  std::string debug_string() const;

  friend bool operator==(const JsonError&, const JsonError&) = default;

 private:
  std::string message_;
  std::optional<TextPosition> at_;
};

}  // namespace mq::records
