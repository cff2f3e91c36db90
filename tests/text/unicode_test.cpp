#include "text/unicode.hpp"

#include <gtest/gtest.h>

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
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

}  // namespace
}  // namespace mq::text
