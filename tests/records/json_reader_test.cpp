// The text reader's syntax: every failure text with the position where it is
// found, generic values, numbers and the nesting limit.
#include "records/json_reader.hpp"

#include <gtest/gtest.h>

#include "records/kit.hpp"

namespace mq::records {
namespace {

// Reads into a generic Value, which accepts every kind of JSON value, so a failure here comes from
// the text itself and not from an expected type. A successful read returns the rewritten text
// behind "ok: ", which keeps it from being mistaken for a failure.
std::string read_error(std::string_view text) {
  auto r = read_json<Value>(text);
  return r ? "ok: " + write_json(*r) : r.error().to_string();
}

// The position is usually the byte that cannot be accepted: in [1 2] the 2 is column 4, and a
// trailing comma is reported at the bracket after it. Number overflow is found only once the
// digits end, so 1e400 gives column 5, its last digit. A bad UTF-8 sequence is reported at the
// byte that rules it out: c0 at once in column 2, but ed a0 in column 3, since ed alone could
// still begin a valid character.
TEST(TextReaderTest, SyntaxFailuresWithPosition) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      // input ends early: the column counts the bytes of the last line
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,\n", "EOF while parsing a value at line 2 column 0"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      // separators and structure
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"a":1,2:3})", "key must be a string at line 1 column 8"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"{}\n\n x", "trailing characters at line 3 column 2"},
      {"[] []", "trailing characters at line 1 column 4"},
      // values
      {"x", "expected value at line 1 column 1"},
      {"[,]", "expected value at line 1 column 2"},
      {"\f1", "expected value at line 1 column 1"},  // form feed is no white space
      {"trUe", "expected ident at line 1 column 3"},
      {"nul1", "expected ident at line 1 column 4"},
      {"[falsy]", "expected ident at line 1 column 6"},
      // numbers
      {"-a", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e99999]", "number out of range at line 1 column 11"},
      // strings
      {R"("\q")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {R"("\uDC00")", "invalid unicode code point at line 1 column 7"},
      {R"("\uD800")", "lone leading surrogate in hex escape at line 1 column 8"},
      {R"("\uD800x")", "lone leading surrogate in hex escape at line 1 column 8"},
      {R"("\uD800\n")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\uD800\u0041")", "invalid unicode code point at line 1 column 13"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc3\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xc0\x80\"", "invalid unicode code point at line 1 column 2"},      // overlong
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 3"},  // surrogate
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 3"},  // above U+10FFFF
      {"\"\xe2\x82", "EOF while parsing a string at line 1 column 3"},
  };
  // Several rows share the same expected text, so the input is printed to tell which of them
  // failed.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.in), c.out) << "input: " << c.in;
}

TEST(TextReaderTest, ReadsGenericValues) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {" \t\r\n{\"b\" : [ true , false , null ] , \"a\" : -0.5e1 } \n", R"({"a":-5.0,"b":[true,false,null]})"},
      {R"({"a":1,"a":{"x":2},"b":3})", R"({"a":{"x":2},"b":3})"},  // the later value wins
      {R"("\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00")", "\"\\\"\\\\/\\b\\f\\n\\r\\tA\xc3\xa9\xf0\x9f\x98\x80\""},
      {R"("\u0000")", R"("\u0000")"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},  // beyond 64 bits: a double
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"-0", "0"},
      {"1E2", "100.0"},
      {"1e-400", "0.0"},  // too small for a double: zero, not a failure
      {"[]", "[]"},
      {"{}", "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.in), "ok: " + c.out) << "input: " << c.in;

  // The written text does not show how a number is stored, so the kind is checked directly. The
  // first element is the largest unsigned 64-bit value and would not fit a signed one.
  const Value v = *read_json<Value>("[18446744073709551615, -1, 1.5]");
  EXPECT_TRUE(v[0].is_number_unsigned());
  EXPECT_TRUE(v[1].is_number_integer());
  EXPECT_TRUE(v[2].is_number_float());
}

// The limit is tested when a bracket opens, before its content is looked at. With 128 brackets the
// failure is therefore at column 128, the first opening bracket too many, and the closing ones are
// never reached.
TEST(TextReaderTest, NestingLimitIs127Levels) {
  auto nested = [](int levels, char open, char close) {
    return std::string(static_cast<std::size_t>(levels), open) + std::string(static_cast<std::size_t>(levels), close);
  };
  EXPECT_TRUE(read_json<Value>(nested(127, '[', ']')));
  EXPECT_EQ(read_error(nested(128, '[', ']')), "recursion limit exceeded at line 1 column 128");

  std::string objects;
  // Each round adds five bytes and one level. The number placed in the middle is no container and
  // adds no level, so this text stays exactly at the limit.
  for (int i = 0; i < 127; ++i) objects += R"({"a":)";
  objects += "1" + std::string(127, '}');
  EXPECT_TRUE(read_json<Value>(objects));
  // One more object around the text makes 128 levels. The 127 outer openings take 127 * 5 = 635
  // bytes, so the brace that breaks the limit is column 636. Objects and arrays thus count alike.
  EXPECT_EQ(read_error(R"({"a":)" + objects + "}"), "recursion limit exceeded at line 1 column 636");

  // A very deep input fails at the limit rather than exhausting the stack.
  EXPECT_EQ(read_error(std::string(1'000'000, '[')), "recursion limit exceeded at line 1 column 128");
}

}  // namespace
}  // namespace mq::records
