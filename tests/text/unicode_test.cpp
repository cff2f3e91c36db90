#include "text/unicode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace mq::text {
namespace {

TEST(ToLowerTest, UnicodeDefaultMappingInTheRootLocale) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"Hello WORLD 123", "hello world 123"},
      {"", ""},
      {"ÄÖÜ Straße", "äöü straße"},
      {"ΟΔΟΣ ΣΑΣ", "οδος σας"},  // a capital sigma ending a word becomes the final form
      {"İstanbul", "i\xCC\x87stanbul"},  // the full mapping: i and a combining dot
      {"ISTANBUL", "istanbul"},          // no Turkish dotless i in the root locale
      {"КИРИЛЛИЦА", "кириллица"},
      {"日本語 ＡＢＣ", "日本語 ａｂｃ"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

TEST(Utf8LossyTest, ReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\x80" "b", "a" + r + "b"},                  // lone continuation byte
      {"\xC0\x80", r + r},                           // overlong: two invalid bytes
      {"\xE2\x82", r},                               // truncated at the end
      {"\xE2\x82z", r + "z"},                        // truncated before ASCII
      {"\xED\xA0\x80", r + r + r},                   // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},           // beyond U+10FFFF
      {"\xF0\x9F\x98", r},                           // truncated four-byte sequence
      {"\xFF\xFE", r + r},
      {std::string("nul\0ok", 6), std::string("nul\0ok", 6)},
      // Past eight bytes of ASCII: at a word's start, and straddling words.
      {"0123456789abcdef\x80tail", "0123456789abcdef" + r + "tail"},
      {"0123456\xC3\xA9" "89abcdefgh\xE2\x82", "0123456\xC3\xA9" "89abcdefgh" + r},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out);
    EXPECT_EQ(is_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(CharCountTest, CountsScalarValuesNotBytes) {
  EXPECT_EQ(char_count(""), 0u);
  EXPECT_EQ(char_count("sig."), 4u);
  EXPECT_EQ(char_count(";café"), 5u);
  EXPECT_EQ(char_count("世界 \U0001F600"), 4u);  // outside the Basic Multilingual Plane: one
}

TEST(DebugQuoteTest, EscapesWhatCannotBePrinted) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\"quoted\" back\\slash", R"("\"quoted\" back\\slash")"},
      {std::string("\n\r\t\0", 4), R"("\n\r\t\0")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      // C1 controls, format characters, separators other than the space
      {"\xC2\x85|\xE2\x80\x8B|\xE2\x80\xAE|\xEF\xBB\xBF|\xC2\xA0|\xE2\x80\xA8|\xE2\x80\xA9",
       R"("\u{85}|\u{200b}|\u{202e}|\u{feff}|\u{a0}|\u{2028}|\u{2029}")"},
      // private use and unassigned code points
      {"\xEE\x80\x80|\xF3\xB0\x80\x80|\xF4\x8F\xBF\xBF", R"("\u{e000}|\u{f0000}|\u{10ffff}")"},
      // printable characters of every plane stay, combining marks included
      {"\xC3\xA9 e\xCC\x81 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xD8\xB9", "\"\xC3\xA9 e\xCC\x81 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xD8\xB9\""},
      // ill-formed bytes
      {"a\xFF" "b\xC3", R"("a\u{fffd}b\u{fffd}")"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_quote(c.in), c.out) << c.in;
}

TEST(CodePointTest, DecodesAndSkipsIllFormedSubparts) {
  const std::string text = "a\xC3\xA9\xE2\x82z\xF0\x9F\x98\x80";
  std::size_t pos = 0;
  std::vector<std::optional<char32_t>> seen;
  while (pos < text.size()) seen.push_back(next_code_point(text, pos));
  EXPECT_EQ(seen, (std::vector<std::optional<char32_t>>{U'a', U'\u00E9', std::nullopt, U'z', U'\U0001F600'}));
}

TEST(CodePointTest, AlphabeticProperty) {
  for (char32_t c : {U'a', U'\u00E9', U'\u03C2', U'\u4E2D', U'\uFF41', U'\u0905'}) EXPECT_TRUE(is_alphabetic(c)) << int(c);
  for (char32_t c : {U'1', U' ', U'-', U'\u0301', U'\u0307', U'\u0661', U'\U0001F600'}) {
    EXPECT_FALSE(is_alphabetic(c)) << int(c);
  }
}

TEST(ToUpperTest, UnicodeDefaultMappingInTheRootLocale) {
  EXPECT_EQ(to_upper("f5+win"), "F5+WIN");
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_upper("iä"), "IÄ");  // no Turkish dotted capital I
  EXPECT_EQ(to_upper("⌘"), "⌘");
}

TEST(TrimWhiteSpaceTest, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space("  shift\t"), "shift");
  EXPECT_EQ(trim_white_space("\u3000\u00a0ctrl\u2028"), "ctrl");  // ideographic, no-break, line separator
  EXPECT_EQ(trim_white_space("a b"), "a b");
  EXPECT_EQ(trim_white_space(" \n "), "");
  EXPECT_EQ(trim_white_space("\u200bx"), "\u200bx");  // zero-width space is not White_Space
}

}  // namespace
}  // namespace mq::text
