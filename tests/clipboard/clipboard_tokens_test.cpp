// Tokenizing texts for the clipboard index.
#include "clipboard/clipboard_tokens.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace mq::db {
namespace {

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(ClipboardTokensTest, TokensOfTexts) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"Hello, World 42", {"hello", "world", "42"}},
      {"中文搜索", {"中", "文", "搜", "索", "中文", "文搜", "搜索"}},
      {"café", {"caf", "é"}},
      {"a-b", {"a", "b"}},
      {"", {}},
      {" ,.;!? \t\n", {}},
      {"hello hello HELLO", {"hello"}},
      {"abc中文def", {"abc", "中", "文", "中文", "def"}},
      {"ÀB", {"à", "b"}},  // a non-ASCII letter next to an ASCII one makes no pair
      // The full lower-case mapping: İ becomes i and a combining dot, which
      // is no letter.
      {"İ", {"i"}},
      {"İstanbul", {"i", "stanbul"}},
      // A capital sigma at the end of a word lower-cases to the final form.
      {"ΟΔΟΣ", {"ο", "δ", "ς", "οδ", "δο", "ος"}},
      // A decomposed é: e, then a combining accent that separates nothing
      // from nothing and makes no token.
      {"cafe\xCC\x81", {"cafe"}},
      {"١٢٣ ٤", {}},  // digits outside ASCII are no tokens
      {"x\xFFy", {"x", "y"}},  // an ill-formed byte separates
      {"Ｃａｔ", {"ｃ", "ａ", "ｔ", "ｃａ", "ａｔ"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenize(c.text), sorted(c.tokens)) << c.text;
}

TEST(ClipboardTokensTest, AppendKeepsTextOrderAndDuplicates) {
  std::vector<std::string_view> out;
  append_tokens("b a b", out);
  append_tokens("中文", out);
  EXPECT_EQ(out, (std::vector<std::string_view>{"b", "a", "b", "中", "文", "中文"}));
}

}  // namespace
}  // namespace mq::db
