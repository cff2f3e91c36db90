// JsonWriter: appends JSON text to a string, in one of two styles.
//
// Compact: no white space anywhere. Pretty: two spaces of indent per level,
// each member or element on its own line, ": " between a name and its value,
// an empty object or array kept as "{}" or "[]", no line feed at the end.
//
// Both styles write the same scalars:
// - strings escape only the quotation mark, the backslash and U+0000-U+001F
//   (\b \t \n \f \r by name, the rest as \u00xx in lower case); every other
//   byte, '/', U+007F and all non-ASCII text included, is copied unchanged;
// - doubles and floats in the shortest decimal form that reads back to the
//   same value of their own width, an integral value keeping ".0", an
//   exponent without '+' or leading zeros for very large or small magnitudes
//   (1e16, 1e-7, 1.5e300); a value that is not finite is written as null.
// The output for a given input never varies: stored texts are hashed.
//
// The caller drives the structure: begin/end calls must nest, key() comes
// before each member's value and element() before each array element.
//
// Thread-safety: a writer is used by one thread; it owns no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/value.hpp"

namespace mq::records {

enum class JsonStyle { Compact, Pretty };

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out, JsonStyle style = JsonStyle::Compact)
      : out_(out), pretty_(style == JsonStyle::Pretty) {}

  void begin_object() { open('{'); }
  void key(std::string_view name);
  void end_object() { close('}'); }

  void begin_array() { open('['); }
  void element() { next_item(); }
  void end_array() { close(']'); }

  void null() { out_ += "null"; }
  void boolean(bool v) { out_ += v ? "true" : "false"; }
  void integer(std::int64_t v);
  void integer(std::uint64_t v);
  void number(double v);
  void number(float v);
  void string(std::string_view v);
  // A generic value, members in the value's (ascending) order.
  void value(const Value& v);

 private:
  void open(char bracket);
  void close(char bracket);
  void next_item();
  void newline_and_indent(std::size_t depth);

  std::string& out_;
  bool pretty_;
  // One entry per open object or array: whether it has an item yet.
  std::string has_items_;
};

// The shortest round-trip text of a finite number, as the writer puts it.
std::string format_number(double v);
std::string format_number(float v);

// Appends `text` quoted and escaped as the writer does.
void append_json_string(std::string& out, std::string_view text);

}  // namespace mq::records
