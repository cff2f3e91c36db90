/*
 * Pins the exact bytes that write_json and write_pretty_json produce for strings, numbers,
 * containers and object keys. The doubles are also read back with read_json, which proves that the
 * short digits lose nothing. In the layout test both writers get the same parsed document, so the
 * two results may differ only in white space.
 */
#include "records/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/kit.hpp"

namespace mq::records {
namespace {

TEST(JsonWriterTest, EscapesOnlyQuoteBackslashAndControlCharacters) {
  // The NUL row passes a length of 3, because a plain literal would end at the NUL. DEL and bytes
  // from 0x80 up are passed through unescaped.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"/ \x7f", "\"/ \x7f\""},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(write_json(c.in), c.out) << c.out;
}

TEST(JsonWriterTest, WritesShortestRoundTripNumbers) {
  // Whole doubles keep a ".0" so that they read back as doubles. 1e15 is still written out in
  // full, while 1e16 takes the exponent form.
  const struct {
    double in;
    const char* out;
  } doubles[] = {
      {135, "135.0"},
      {22.5, "22.5"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e300, "1.5e300"},
      {123456789012345678.0, "1.2345678901234568e17"},
      {0.0001, "0.0001"},
      {1e-7, "1e-7"},
      {1.25e-10, "1.25e-10"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
  };
  for (const auto& c : doubles) {
    EXPECT_EQ(write_json(c.in), c.out);
    EXPECT_EQ(*read_json<double>(c.out), c.in) << c.out;  // reads back exactly
  }
  // A float keeps the digits of its own width.
  EXPECT_EQ(write_json(0.1f), "0.1");
  // Widening a float first would show digits it never had: 0.1f as a double is
  // 0.10000000149011612.
  EXPECT_EQ(write_json(3.0f), "3.0");
  EXPECT_EQ(write_json(2.5f), "2.5");
  EXPECT_EQ(write_json(3.4028235e38f), "3.4028235e38");
  // Integers as plain decimal.
  EXPECT_EQ(write_json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(write_json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

TEST(JsonWriterTest, NonFiniteNumbersAreNull) {
  EXPECT_EQ(write_json(std::nan("")), "null");
  EXPECT_EQ(write_json(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(write_json(std::numeric_limits<float>::infinity()), "null");
  // The conversion to a generic value must agree with the direct writer here.
  EXPECT_TRUE(to_value(std::nan("")).is_null());
}

TEST(JsonWriterTest, CompactAndPrettyLayout) {
  const Value doc = *read_json<Value>(R"({"b":[1,{"x":[]},{}],"a":{"y":"z"},"c":[]})");
  EXPECT_EQ(write_json(doc), R"({"a":{"y":"z"},"b":[1,{"x":[]},{}],"c":[]})");
  EXPECT_EQ(write_pretty_json(doc),
            "{\n"
            "  \"a\": {\n"
            "    \"y\": \"z\"\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"x\": []\n"
            "    },\n"
            "    {}\n"
            "  ],\n"
            "  \"c\": []\n"
            "}");
  EXPECT_EQ(write_pretty_json(Value::object()), "{}");
  EXPECT_EQ(write_pretty_json(Value::array()), "[]");
  EXPECT_EQ(write_pretty_json(Value("x")), "\"x\"");
}

TEST(JsonWriterTest, GenericValueKeysInAscendingByteOrder) {
  Value doc = Value::object();
  // Bytes compare as unsigned: Z (0x5a) precedes the lower-case letters, autoSyncSecond precedes
  // autostart because S is below s, and 0xc3 comes last.
  for (const char* k : {"webdavUsername", "accountType", "autoSyncSecond", "autoSync", "autostart", "\xc3\xa9", "Z"}) {
    doc[k] = 1;
  }
  EXPECT_EQ(write_json(doc),
            "{\"Z\":1,\"accountType\":1,\"autoSync\":1,\"autoSyncSecond\":1,\"autostart\":1,"
            "\"webdavUsername\":1,\"\xc3\xa9\":1}");
}

}  // namespace
}  // namespace mq::records
