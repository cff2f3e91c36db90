/*
 * Parses JSON text by recursive descent over a single cursor, pos_, and words the messages for
 * values of the wrong type. Parsing methods return false once a failure is recorded, and callers
 * pass that false straight up. A container is read by enter, then next_element or next_key until
 * it reports End, then leave; each key is followed by colon and then its value. The buffer
 * scratch_ serves both escaped keys and skipped strings, so a key name must be used or copied
 * before reading on. A call to finish after the outermost value rejects leftover text.
 */
#include "records/json_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "records/json_writer.hpp"
#include "vellum/error.hpp"

namespace mq::records {
namespace {

// Takes an int because the cursor helpers yield kEnd as well as bytes.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Bytes a string copies without a second look: not the quotation mark, the
// backslash, a control character or the start of a UTF-8 sequence.
bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Whether any of eight bytes is not plain (exact for "any", by the usual
// word-at-a-time tests for a zero byte and a byte below 0x20).
bool has_special(std::uint64_t x) {
  constexpr std::uint64_t ones = 0x0101010101010101, high = 0x8080808080808080;
  // Subtracting 1 from a zero byte borrows and sets its top bit: 0x00 becomes 0xFF, and ~v keeps
  // that bit. The borrow can also mark the byte above a real zero, so the result tells whether
  // there is a hit, not where.
  const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & high; };
  // The first term finds bytes below 0x20. The XORs turn a quote or a backslash into a zero byte
  // for has_zero, as 0x22 ^ 0x22 is 0. The last term finds bytes of 0x80 and above.
  return ((x - ones * 0x20) & ~x & high) | has_zero(x ^ (ones * '"')) | has_zero(x ^ (ones * '\\')) | (x & high);
}

// The first byte from `i` on that is not plain.
std::size_t skip_plain(std::string_view text, std::size_t i) {
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t x;
    // memcpy reads eight bytes at any alignment. Byte order does not matter, since has_special
    // only answers for the block as a whole.
    std::memcpy(&x, text.data() + i, 8);
    // The byte loop below then finds the exact position; it also covers a tail shorter than eight
    // bytes.
    if (has_special(x)) break;
  }
  while (i < text.size() && is_plain(static_cast<unsigned char>(text[i]))) ++i;
  // Equals text.size() when no special byte follows, so callers must check the bound before
  // reading there.
  return i;
}

// Gives -1 for a byte that is not a hex digit, which parse_hex4 reports as a failure.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point that is not a surrogate, which parse_escape ensures. U+20AC takes the
// three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// from_chars reports both overflow and underflow as out of range. A number
// too small for a double reads as zero; only one too large fails. The token
// is a valid JSON number; its magnitude is about 0.d x 10^exp10.
bool is_overflow(std::string_view token) {
  // For 1e400 the single digit gives exp10 = 1 and the exponent raises it to 401, an overflow. For
  // 1e-400 it ends at -399, an underflow.
  std::size_t i = token[0] == '-' ? 1 : 0;
  long long exp10 = 0;
  bool significant = false;
  for (; i < token.size() && is_digit(token[i]); ++i) {
    if (token[i] != '0') significant = true;
    if (significant) ++exp10;
  }
  if (i < token.size() && token[i] == '.') {
    for (++i; i < token.size() && is_digit(token[i]); ++i) {
      if (token[i] != '0') significant = true;
      // Zeros between the point and the first significant digit lower the magnitude: 0.00123 is
      // 0.123 x 10^-2, so exp10 is -2.
      if (!significant) --exp10;
    }
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    const bool negative = token[i] == '-';
    if (token[i] == '-' || token[i] == '+') ++i;
    long long e = 0;
    // The cap keeps e within long long however many exponent digits the token has.
    for (; i < token.size(); ++i) e = std::min(e * 10 + (token[i] - '0'), 1'000'000'000LL);
    exp10 += negative ? -e : e;
  }
  // The sign is enough because the caller asks only about values already found out of range, which
  // lie far from 1 on either side.
  return exp10 > 0;
}

}  // namespace

Number Number::of(const Value& v) {
  Number n;
  // This test must come first: is_number_integer is also true for unsigned values, and those above
  // the int64 maximum would be misread as signed.
  if (v.is_number_unsigned()) {
    n.u = v.get<std::uint64_t>();
  } else if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < 0) {
      n.kind = Kind::Negative;
      n.i = i;
    } else {
      // A signed value that is not below zero becomes Unsigned, so 5 is described alike however it
      // was stored.
      n.u = static_cast<std::uint64_t>(i);
    }
  } else {
    n.kind = Kind::Float;
    n.f = v.get<double>();
  }
  return n;
}

std::string describe(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned: return fmt::format("integer `{}`", n.u);
    case Number::Kind::Negative: return fmt::format("integer `{}`", n.i);
    case Number::Kind::Float: return fmt::format("floating point `{}`", format_number(n.f));
  }
  return {};
}

// Scalars are shown with their value but containers only by kind, which keeps messages short for
// large input.
std::string describe(const Value& v) {
  using T = Value::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded: return "null";
    case T::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer:
    case T::number_unsigned:
    case T::number_float: return describe(Number::of(v));
    case T::string: return "string " + vellum::debug_quote(v.get_ref<const std::string&>());
    case T::array: return "sequence";
    case T::object: return "map";
    case T::binary: return "byte array";
  }
  return {};
}

std::string invalid_type_text(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

// --- TextReader: failures

bool TextReader::fail_at(std::size_t offset, std::string message) {
  // The first failure wins; later calls leave its message and position alone. Returning false lets
  // a caller record and leave in one statement.
  if (!error_) error_.emplace(std::move(message), position_of(offset));
  return false;
}

TextPosition TextReader::position_of(std::size_t offset) const {
  const std::string_view before = text_.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  // A failing byte counts itself; at the end of the input the column is the
  // length of the last line, 0 when the input ends with a line feed.
  const std::size_t column = offset < text_.size() ? offset - line_start + 1 : offset - line_start;
  return TextPosition{line, column};
}

// --- strings

bool TextReader::parse_string(std::string& out) {
  // Needed because pieces are appended below and a caller may pass a buffer that was used before,
  // such as scratch_.
  out.clear();
  std::size_t run = ++pos_;  // past the opening quote; start of the bytes not yet copied
  while (true) {
    pos_ = skip_plain(text_, pos_);
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c >= 0x80) {  // valid UTF-8 continues the run
      if (!skip_utf8()) return false;
      // run stays where it is, so the checked sequence is copied later together with the plain
      // bytes around it.
      continue;
    }
    // Copies everything since the last escape; a string without escapes is therefore copied in one
    // append.
    out.append(text_.data() + run, pos_ - run);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (!parse_escape(out)) return false;
    // The escape's source bytes are already replaced in out, so the next run starts after them.
    run = pos_;
  }
}

bool TextReader::parse_escape(std::string& out) {
  ++pos_;  // the backslash
  if (pos_ >= text_.size()) return fail("EOF while parsing a string");
  const char c = text_[pos_++];
  switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    // Steps back so that the cursor stands on the unknown letter when the failure is reported.
    default: --pos_; return fail("invalid escape");
  }
  std::uint32_t cp = 0;
  if (!parse_hex4(cp)) return false;
  // A trailing surrogate cannot come first. The cursor is past the four digits, so pos_ - 1 points
  // at the last one.
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at(pos_ - 1, "invalid unicode code point");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    // A leading surrogate must be followed by an escaped trailing one.
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    if (text_[pos_] != '\\') return fail("lone leading surrogate in hex escape");
    if (++pos_ >= text_.size()) return fail("EOF while parsing a string");
    if (text_[pos_] != 'u') return fail("unexpected end of hex escape");
    ++pos_;
    std::uint32_t low = 0;
    if (!parse_hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail_at(pos_ - 1, "invalid unicode code point");
    // Each surrogate carries ten bits. For D83D and DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, cp);
  return true;
}

// Adds digits onto the value already in out, so callers must pass it as zero. On success the
// cursor is just past the fourth digit.
bool TextReader::parse_hex4(std::uint32_t& out) {
  for (int i = 0; i < 4; ++i) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    const int h = hex_value(static_cast<unsigned char>(text_[pos_]));
    if (h < 0) return fail("invalid escape");
    out = out * 16 + static_cast<std::uint32_t>(h);
    ++pos_;
  }
  return true;
}

// Checks one UTF-8 sequence whose lead byte is at the cursor (>= 0x80) and
// steps over it.
bool TextReader::skip_utf8() {
  const auto lead = static_cast<unsigned char>(text_[pos_]);
  int continuation = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
  // Leads C0 and C1 could only start overlong forms, so they fall to the last branch with stray
  // continuation bytes and leads above F4.
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return fail("invalid unicode code point");
  }
  ++pos_;
  for (int i = 0; i < continuation; ++i, ++pos_) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c < lo || c > hi) return fail("invalid unicode code point");
    // Only the first continuation byte has a narrowed range: after E0, 80 fails because it is
    // below A0, while later bytes may be anything from 80 to BF.
    lo = 0x80;
    hi = 0xBF;
  }
  return true;
}

// --- numbers and literals

bool TextReader::parse_number(Number& out) {
  // The cursor must be on an existing byte, because the sign test below reads it without a bounds
  // check.
  const std::size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  // Reading past the end yields kEnd, so the digit, point and exponent tests need no separate
  // bounds check.
  auto at = [&](std::size_t i) { return i < text_.size() ? static_cast<unsigned char>(text_[i]) : kEnd; };
  auto digits_required = [&]() {
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    if (!is_digit(at(pos_))) return fail("invalid number");
    while (is_digit(at(pos_))) ++pos_;
    return true;
  };

  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (pos_ >= text_.size()) return fail("EOF while parsing a value");
  if (at(pos_) == '0') {
    ++pos_;
    // JSON forbids leading zeros: 01 fails with the cursor on the 1.
    if (is_digit(at(pos_))) return fail("invalid number");
  } else if (is_digit(at(pos_))) {
    for (; is_digit(at(pos_)); ++pos_) {
      const auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tested before multiplying, so the arithmetic never wraps. With magnitude
      // 1844674407370955161 a next digit of 5 just fits the uint64 maximum, while 6 sets overflow.
      // The loop still runs on to find the end of the token.
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      if (!overflow) magnitude = magnitude * 10 + d;
    }
  } else {
    return fail("invalid number");
  }
  // Decided by spelling, not value: 1.0 and 1e2 both become Float.
  bool integral = true;
  if (at(pos_) == '.') {
    integral = false;
    ++pos_;
    if (!digits_required()) return false;
  }
  if (at(pos_) == 'e' || at(pos_) == 'E') {
    integral = false;
    ++pos_;
    if (at(pos_) == '+' || at(pos_) == '-') ++pos_;
    if (!digits_required()) return false;
  }

  // The int64 range reaches one further below zero than above, so -9223372036854775808 stays an
  // integer while -9223372036854775809 is read as a double.
  constexpr std::uint64_t kMinI64Magnitude = std::uint64_t{1} << 63;
  if (integral && !overflow && (!negative || magnitude <= kMinI64Magnitude)) {
    if (negative) {
      out.kind = Number::Kind::Negative;
      // The lowest value is given directly because its magnitude, 2^63, does not fit an int64 that
      // could then be negated.
      out.i = magnitude == kMinI64Magnitude ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(magnitude);
    } else {
      out.kind = Number::Kind::Unsigned;
      out.u = magnitude;
    }
    return true;
  }
  // Integers too large for 64 bits come here too and lose precision as doubles. from_chars ignores
  // the locale, so the point is always the decimal separator.
  const std::string_view token = text_.substr(start, pos_ - start);
  double value = 0;
  const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    if (is_overflow(token)) return fail_at(pos_ - 1, "number out of range");
    // from_chars leaves value unset on a range error. The sign is kept, so -1e-400 reads as -0.0.
    value = negative ? -0.0 : 0.0;
  }
  out.kind = Number::Kind::Float;
  out.f = value;
  return true;
}

// Matches from the first letter, which the caller has only peeked at. What follows the word is not
// checked here: in nullx the x is rejected by the next structural step.
bool TextReader::parse_literal(std::string_view word) {
  for (char expected : word) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    if (text_[pos_] != expected) return fail("expected ident");
    ++pos_;
  }
  return true;
}

// --- generic values

bool TextReader::parse_value(Value& out) {
  // peek() leaves the cursor on the byte it returns, which the string, number and literal readers
  // rely on. After a failure out may hold a partly built value.
  const int c = peek();
  switch (c) {
    case kEnd: return fail("EOF while parsing a value");
    case 'n': out = nullptr; return parse_literal("null");
    case 't': out = true; return parse_literal("true");
    case 'f': out = false; return parse_literal("false");
    case '"': {
      std::string s;
      if (!parse_string(s)) return false;
      out = std::move(s);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      out = Value::array();
      auto& items = out.get_ref<Value::array_t&>();
      for (bool first = true;; first = false) {
        switch (next_element(first)) {
          case Step::Error: return false;
          case Step::End: leave(); return true;
          case Step::Item:
            // Each element is parsed directly in its slot; the nested call does not touch this
            // array, so the reference stays valid.
            if (!parse_value(items.emplace_back())) return false;
        }
      }
    }
    case '{': {
      if (!enter()) return false;
      out = Value::object();
      auto& members = out.get_ref<Value::object_t&>();
      std::string_view name;
      for (bool first = true;; first = false) {
        switch (next_key(first, name)) {
          case Step::Error: return false;
          case Step::End: leave(); return true;
          case Step::Item: {
            // The copy is needed because name may view scratch_, which a key inside the nested
            // value can overwrite.
            std::string key(name);
            if (!colon()) return false;
            Value member;
            if (!parse_value(member)) return false;
            // A repeated key keeps its last value: {"a":1,"a":2} yields 2.
            members.insert_or_assign(std::move(key), std::move(member));
          }
        }
      }
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail("expected value");
      Number n;
      if (!parse_number(n)) return false;
      switch (n.kind) {
        case Number::Kind::Unsigned: out = n.u; break;
        case Number::Kind::Negative: out = n.i; break;
        case Number::Kind::Float: out = n.f; break;
      }
      return true;
    }
  }
}

// Applies the same syntax rules, depth limit and number range as parse_value but builds no value,
// so malformed text fails even inside a skipped member.
bool TextReader::skip_value() {
  const int c = peek();
  switch (c) {
    case kEnd: return fail("EOF while parsing a value");
    case 'n': return parse_literal("null");
    case 't': return parse_literal("true");
    case 'f': return parse_literal("false");
    // The string is still decoded, because that is what checks its escapes and UTF-8; the result
    // is discarded.
    case '"': return parse_string(scratch_);
    case '[': {
      if (!enter()) return false;
      for (bool first = true;; first = false) {
        switch (next_element(first)) {
          case Step::Error: return false;
          case Step::End: leave(); return true;
          case Step::Item:
            if (!skip_value()) return false;
        }
      }
    }
    case '{': {
      if (!enter()) return false;
      std::string_view name;
      for (bool first = true;; first = false) {
        switch (next_key(first, name)) {
          case Step::Error: return false;
          case Step::End: leave(); return true;
          case Step::Item:
            if (!colon() || !skip_value()) return false;
        }
      }
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail("expected value");
      Number n;
      return parse_number(n);
    }
  }
}

bool TextReader::invalid_type(std::string_view expected) {
  const int c = peek();
  // Kept because reading a scalar moves the cursor, while the failure should point at the start of
  // the value.
  const std::size_t start = pos_;
  std::string found;
  switch (c) {
    case kEnd: return fail("EOF while parsing a value");
    case 'n':
      // Scalars are read in full first, so a syntax error in one is reported instead of the type
      // mismatch.
      if (!parse_literal("null")) return false;
      found = "null";
      break;
    case 't':
      if (!parse_literal("true")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      if (!parse_literal("false")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      std::string s;
      if (!parse_string(s)) return false;
      found = "string " + vellum::debug_quote(s);
      break;
    }
    // Containers are not read, so errors inside them go unnoticed in favour of the mismatch.
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      if (c != '-' && !is_digit(c)) return fail("expected value");
      Number n;
      if (!parse_number(n)) return false;
      found = describe(n);
    }
  }
  return fail_at(start, invalid_type_text(found, expected));
}

// --- structure

bool TextReader::enter() {
  // Bounds the recursion of parse_value and skip_value, so deep nesting ends in an error rather
  // than exhausting the stack.
  if (depth_ >= kMaxDepth) return fail("recursion limit exceeded");
  ++depth_;
  ++pos_;
  return true;
}

TextReader::Step TextReader::next_element(bool first) {
  int c = peek();
  // The comma operator records the failure, drops its false and returns the step.
  if (c == kEnd) return fail("EOF while parsing a list"), Step::Error;
  // The closing bracket is left unread for leave(). An empty list ends here on the first call.
  if (c == ']') return Step::End;
  if (first) return Step::Item;
  if (c != ',') return fail("expected `,` or `]`"), Step::Error;
  ++pos_;
  c = peek();
  // In [1,] the comma is consumed and the bracket behind it is the failing byte.
  if (c == ']') return fail("trailing comma"), Step::Error;
  if (c == kEnd) return fail("EOF while parsing a value"), Step::Error;
  return Step::Item;
}

// The name handed back views either the text or scratch_, so it lasts only until scratch_ is
// filled again.
TextReader::Step TextReader::next_key(bool first, std::string_view& name) {
  int c = peek();
  if (c == kEnd) return fail("EOF while parsing an object"), Step::Error;
  if (c == '}') return Step::End;
  if (!first) {
    if (c != ',') return fail("expected `,` or `}`"), Step::Error;
    ++pos_;
    c = peek();
    if (c == '}') return fail("trailing comma"), Step::Error;
    if (c == kEnd) return fail("EOF while parsing a value"), Step::Error;
  }
  if (c != '"') return fail("key must be a string"), Step::Error;
  // Names are compared as read; most have no escapes and are used in place.
  name_start_ = pos_;
  const std::size_t start = pos_ + 1;
  const std::size_t end = skip_plain(text_, start);
  // A run of plain bytes that ends at the quote is the whole name. Otherwise parse_string starts
  // again from the opening quote, as pos_ has not moved.
  if (end < text_.size() && text_[end] == '"') {
    name = text_.substr(start, end - start);
    pos_ = end + 1;
  } else {
    if (!parse_string(scratch_)) return Step::Error;
    name = scratch_;
  }
  // The two marks are the offsets of the quotes: in {"id":1} name_start_ is 1 and name_end_ is 4.
  name_end_ = pos_ - 1;
  return Step::Item;
}

bool TextReader::colon() {
  const int c = peek();
  if (c == ':') {
    ++pos_;
    return true;
  }
  // Input that stops after a key counts as an unfinished object, not as a wrong character.
  return fail(c == kEnd ? "EOF while parsing an object" : "expected `:`");
}

bool TextReader::finish() {
  // Without this check text such as {} x would be accepted after its first value.
  if (peek() != kEnd) return fail("trailing characters");
  return true;
}

// --- ValueReader

bool ValueReader::fail(std::string message) {
  // Keeps the first failure, as TextReader does, but without a position, since a parsed value has
  // no text offsets.
  if (!error_) error_.emplace(std::move(message));
  return false;
}

}  // namespace mq::records
