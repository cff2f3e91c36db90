// The two JSON readers' cursors.
//
// TextReader walks the bytes of one JSON document. It checks the syntax as it
// goes (white space is only blank, tab, line feed and carriage return; strings
// must be UTF-8; arrays and objects nest at most 127 levels) and records the
// first failure with the position where it was found: the byte at fault, the
// value's first byte for a value of the wrong type or range, the closing
// bracket for what is missing at the end of an object or array, and the end of
// the input for a document that stops early. Every parse function returns
// false once a failure is recorded; the caller stops and returns false too.
//
// ValueReader is the same contract for an already parsed Value: failures carry
// no position.
//
// The record kit (kit.hpp) builds on these; code elsewhere reads JSON through
// the kit's read_json / from_value.
//
// Thread-safety: a reader is used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/json_error.hpp"
#include "records/value.hpp"

namespace mq::records {

// A JSON number as read: an integer that fits 64 bits, or a double (numbers
// with a fraction or exponent, and integers too large for 64 bits).
struct Number {
  enum class Kind { Unsigned, Negative, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;  // Kind::Unsigned
  std::int64_t i = 0;   // Kind::Negative (also "-0")
  double f = 0;         // Kind::Float

  static Number of(const Value& v);  // v must be a number
};

// What a failure text calls a value: "integer `5`", "floating point `1.5`".
std::string describe(const Number& n);
// "null", "boolean `true`", "string \"a\"", "sequence", "map", or as above.
std::string describe(const Value& v);

// "invalid type: {found}, expected {expected}"
std::string invalid_type_text(std::string_view found, std::string_view expected);

class TextReader {
 public:
  static constexpr int kEnd = -1;
  static constexpr std::size_t kMaxDepth = 127;

  explicit TextReader(std::string_view text) : text_(text) {}

  // Skips white space; returns the next byte, or kEnd.
  int peek() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd;
  }
  std::size_t offset() const { return pos_; }

  // Records a failure (the first one wins) and returns false.
  bool fail(std::string message) { return fail_at(pos_, std::move(message)); }
  bool fail_at(std::size_t offset, std::string message);
  bool failed() const { return error_.has_value(); }
  JsonError take_error() { return std::move(*error_); }

  // --- values; each starts at the current byte, which peek() has shown.
  bool parse_string(std::string& out);
  bool parse_number(Number& out);
  // The rest of a literal whose first byte has been seen: "true", "false", "null".
  bool parse_literal(std::string_view word);
  bool parse_null() { return parse_literal("null"); }
  // Any JSON value; a member named twice keeps its later value.
  bool parse_value(Value& out);
  // Checks a value as parse_value does and drops it.
  bool skip_value();
  // The type failure for the value at the current byte ("invalid type: map,
  // expected a string"), reported at its first byte. A syntax failure met
  // while reading the value far enough to name it is reported instead.
  bool invalid_type(std::string_view expected);

  // --- arrays and objects
  // At '[' or '{': opens a level, failing with "recursion limit exceeded"
  // when it would be the 128th.
  bool enter();
  enum class Step { Item, End, Error };
  // Before each element: Item when one follows (the cursor at its first
  // byte), End at the closing ']' (not consumed), Error on a bad separator.
  Step next_element(bool first);
  // Before each member: Item with its name read (`name` is valid until the
  // next parse), End at the closing '}' (not consumed), or Error.
  Step next_key(bool first, std::string_view& name);
  // The ':' after a name.
  bool colon();
  // Consumes the closing bracket at the cursor and closes the level.
  void leave() {
    ++pos_;
    --depth_;
  }
  // Offsets of the quotes around the last name next_key read.
  std::size_t name_start() const { return name_start_; }
  std::size_t name_end() const { return name_end_; }

  // Only white space may follow the document.
  bool finish();

 private:
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  bool parse_escape(std::string& out);
  bool parse_hex4(std::uint32_t& out);
  bool skip_utf8();
  TextPosition position_of(std::size_t offset) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t name_start_ = 0;
  std::size_t name_end_ = 0;
  std::string scratch_;
  std::optional<JsonError> error_;
};

class ValueReader {
 public:
  bool fail(std::string message);
  // "invalid type: {describe(v)}, expected {expected}"
  bool invalid_type(const Value& v, std::string_view expected) {
    return fail(invalid_type_text(describe(v), expected));
  }
  JsonError take_error() { return std::move(*error_); }

 private:
  std::optional<JsonError> error_;
};

}  // namespace mq::records
