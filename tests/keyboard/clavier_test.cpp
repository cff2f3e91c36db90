#include "keyboard/clavier.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "fillin/parser.hpp"

namespace mq::keyboard {
namespace {

// "pieces | keys | cursor", e.g. `["a", "b"] | Tab | 1`.
std::string describe(const std::optional<ClavierInsertion>& insertion) {
  if (!insertion) return "none";
  std::vector<std::string> keys;
  for (const auto& k : insertion->keys) keys.push_back(k.key.value_or("-"));
  return fmt::format("{} | {} | {}", insertion->pieces, fmt::join(keys, " "),
                     insertion->cursor_left ? std::to_string(*insertion->cursor_left) : "none");
}

TEST(ClavierTest, TypedContentIsCutIntoRenderedPieces) {
  const struct {
    std::string source;
    std::string want;
  } cases[] = {
      {"no keys %c%", "none"},
      {"a%clavier&key=Tab%b", R"(["a", "b"] | Tab | none)"},
      {"%clavier&key=Enter%", R"(["", ""] | Enter | none)"},
      {"%clavier%x%clavier&key=Tab%", R"(["", "x", ""] | - Tab | none)"},
      // Values and defaults are in the pieces; the cursor token is not.
      {"%cv%-%clavier&key=Tab%-%s:&default=d%%c%", R"(["CB-", "-d"] | Tab | 0)"},
      // Left presses count what is pasted after the mark, not the tokens.
      {"x%c%y%clavier&key=Tab%z", R"(["xy", "z"] | Tab | 2)"},
      {"é%c%ü%clavier&key=Tab&modifier=Shift%ß", R"(["éü", "ß"] | Tab | 2)"},
  };
  for (const auto& c : cases) {
    auto variables = fillin::parse_variables(c.source);
    fillin::fill_clipboard_variables(variables, "CB");
    EXPECT_EQ(describe(cut_at_clavier_tokens(c.source, variables)), c.want) << c.source;
  }
}

TEST(ClavierTest, RenderedTextIsCutAtItsKeyTokensOnly) {
  const std::string text = "ab%clavier&key=Tab%cd";  // 21 characters
  const struct {
    std::optional<std::uint64_t> cursor_offset;
    std::string want;
  } cases[] = {
      {std::nullopt, R"(["ab", "cd"] | Tab | none)"},
      {0, R"(["ab", "cd"] | Tab | 0)"},
      {1, R"(["ab", "cd"] | Tab | 1)"},
      {18, R"(["ab", "cd"] | Tab | 2)"},  // the mark inside the token
      {21, R"(["ab", "cd"] | Tab | 4)"},
      {99, R"(["ab", "cd"] | Tab | 4)"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(cut_rendered_text(text, c.cursor_offset)), c.want);
  // Other token-like text stays as it is.
  EXPECT_EQ(describe(cut_rendered_text("50%c% off%clavier&key=Tab%", std::nullopt)),
            R"(["50%c% off", ""] | Tab | none)");
  EXPECT_EQ(describe(cut_rendered_text("no keys", 3)), "none");
}

}  // namespace
}  // namespace mq::keyboard
