// Seeded, bounded fuzzing of the fill-in template language and placeholder
// expansion: random and long inputs (deep runs of braces and percent signs)
// must neither crash nor blow the stack, the token scanner must agree with
// the token pattern, and rendering must agree with the literal
// one-replacement-at-a-time procedure. Quadratic behaviour would show as a
// timeout on the 100 KB inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "expansion/placeholders.hpp"
#include "fakes/fixed_clock.hpp"
#include "fillin/parser.hpp"

namespace mq::fillin {
namespace {

using records::FillInType;
using records::FillInVariable;

const fakes::FixedClock kClock(records::UtcTime{1741309502, 250'000'000}, std::chrono::minutes(330));

// Pieces that random inputs are made of: the language's own signs and
// words, line breaks and characters of one to four bytes.
const std::vector<std::string> kPieces = {
    "%", "%", "%", "&", "&", "=", "{{", "}}", "{", "}", "c", "v", "cv", "s:", "filltext", "fillcheck", "fillmenu",
    "date", "clavier", "name", "opt", "default", "isCheck=1", "info", "width", "calc", "modifier", "x", " ",
    "\n", "\r\n", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "clipboard", "selection", "time", "weekday",
    ".MIRABELQUILL_CLIPBOARD", "_short",
};

const std::vector<std::string> kWords = {"filltext", "fillarea", "fillnote", "fillcheck", "fillmenu",
                                         "date",     "clavier",  "cv",       "c",         "s:"};

// Random pieces, with whole tokens (some with options, some spoilt) mixed in
// often enough that most inputs hold several.
std::string random_text(std::mt19937_64& rng, std::size_t pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces; ++i) {
    switch (rng() % 8) {
      case 0:
      case 1:
        out += "%" + kWords[rng() % kWords.size()];
        for (std::uint64_t n = rng() % 4; n > 0; --n) out += "&" + kPieces[rng() % kPieces.size()];
        if (rng() % 6 != 0) out += "%";
        break;
      default: out += kPieces[rng() % kPieces.size()];
    }
  }
  return out;
}

std::u32string decode(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out += c;
    i += len;
  }
  return out;
}

// The token pattern, %(filltext|...|c|s:)(?:&[^%]+)?% found leftmost and
// without overlap, matched the way a backtracking engine reads it: each word
// in order, the option part greedy and then given back a character at a
// time until a '%' follows, else no option part.
std::optional<std::size_t> pattern_end(const std::string& s, std::size_t at) {
  for (const std::string& word : kWords) {
    std::size_t next = at + 1;
    if (s.compare(next, word.size(), word) != 0) continue;
    next += word.size();
    if (next < s.size() && s[next] == '&') {
      std::size_t run = next + 1;
      while (run < s.size() && s[run] != '%') ++run;
      for (std::size_t end = run; end > next + 1; --end) {
        if (end < s.size() && s[end] == '%') return end + 1;
      }
    }
    if (next < s.size() && s[next] == '%') return next + 1;
  }
  return std::nullopt;
}

std::vector<std::pair<std::size_t, std::string>> pattern_tokens(const std::string& content) {
  std::vector<std::pair<std::size_t, std::string>> out;
  for (std::size_t at = 0; at < content.size();) {
    const auto end = content[at] == '%' ? pattern_end(content, at) : std::nullopt;
    if (!end) {
      ++at;
      continue;
    }
    out.emplace_back(decode(content.substr(0, at)).size(), content.substr(at, *end - at));
    at = *end;
  }
  return out;
}

void check_parse(const std::string& content) {
  const auto vars = parse_variables(content);
  const std::u32string chars = decode(content);
  std::uint64_t pos = 0, row = 0, line_start = 0, previous_end = 0;
  for (const auto& v : vars) {
    ASSERT_LE(previous_end, v.start);
    ASSERT_LT(v.start, v.end);
    ASSERT_LE(v.end, chars.size());
    ASSERT_EQ(decode(v.raw), chars.substr(v.start, v.end - v.start));
    // the row is the line that holds the start
    for (; pos < v.start; ++pos) {
      if (chars[pos] == U'\n') {
        ++row;
        line_start = pos + 1;
      }
    }
    ASSERT_EQ(v.row, row);
    ASSERT_EQ(v.col_start, v.start - line_start);
    previous_end = v.end;
  }
}

std::string replacement_of(const FillInVariable& v) {
  const std::string value_or_default = v.value ? *v.value : v.default_value.value_or("");
  switch (v.var_type) {
    case FillInType::Note:
    case FillInType::Cursor: return "";
    case FillInType::Check: return v.is_check == true ? v.info.value_or("") + value_or_default : "";
    default: return value_or_default;
  }
}

// Rendering as the procedure reads: one replacement at a time on the whole
// text, from the largest start down.
std::pair<std::u32string, std::optional<std::uint64_t>> reference_render(std::string_view content,
                                                                         const std::vector<FillInVariable>& vars) {
  std::u32string text = decode(content);
  std::optional<std::int64_t> cursor;
  for (const auto& v : vars) {
    if (v.var_type == FillInType::Cursor) {
      cursor = static_cast<std::int64_t>(v.start);
      break;
    }
  }
  std::vector<std::size_t> order(vars.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return vars[a].start > vars[b].start; });
  for (std::size_t i : order) {
    const FillInVariable& v = vars[i];
    if (v.var_type == FillInType::Clavier) continue;
    const std::u32string with = decode(replacement_of(v));
    const std::uint64_t start = std::min<std::uint64_t>(v.start, text.size());
    const std::uint64_t end = std::min<std::uint64_t>(std::max(v.start, v.end), text.size());
    text.replace(start, end - start, with);
    if (cursor && static_cast<std::int64_t>(v.start) < *cursor) {
      *cursor = std::max<std::int64_t>(0, *cursor + static_cast<std::int64_t>(with.size()) -
                                              static_cast<std::int64_t>(end - start));
    }
  }
  std::optional<std::uint64_t> offset;
  if (cursor) offset = text.size() > static_cast<std::uint64_t>(*cursor) ? text.size() - *cursor : 0;
  return {text, offset};
}

TEST(TemplateFuzzTest, ShortRandomInputsAgreeWithTheOracles) {
  std::mt19937_64 rng(20250307);
  for (int round = 0; round < 1500; ++round) {
    const std::string content = random_text(rng, rng() % 60);
    SCOPED_TRACE(content);
    check_parse(content);
    std::vector<std::pair<std::size_t, std::string>> found;
    auto vars = parse_variables(content);
    for (const auto& v : vars) found.emplace_back(v.start, v.raw);
    ASSERT_EQ(found, pattern_tokens(content));

    // values as a form might send them back, positions sometimes off
    for (auto& v : vars) {
      switch (rng() % 6) {
        case 0: v.value = random_text(rng, rng() % 4); break;
        case 1: v.value = ""; break;
        case 2: v.start = rng() % (content.size() + 8); break;
        case 3: v.end = rng() % (content.size() + 8); break;
        case 4: v.is_check = rng() % 2 == 0; break;
        default: break;
      }
    }
    if (rng() % 4 == 0 && !vars.empty()) vars.push_back(vars[rng() % vars.size()]);
    const RenderedContent got = render_content(content, vars);
    const auto [want_text, want_offset] = reference_render(content, vars);
    ASSERT_EQ(decode(got.text), want_text);
    ASSERT_EQ(got.cursor_offset, want_offset);

    // placeholders: no crash, and text without a name comes back as it was
    const std::string expanded = expansion::expand_placeholders(content, {"{{date}}", "{{clipboard}}"}, kClock);
    if (content.find("{{") == std::string::npos) {
      ASSERT_EQ(expanded, content);
    }
  }
}

TEST(TemplateFuzzTest, LongInputsOfEveryShape) {
  constexpr std::size_t k100K = 100'000;
  std::mt19937_64 rng(7);
  std::string nested;
  for (std::size_t i = 0; i < k100K / 4; ++i) nested += "{{";
  nested += "date";
  for (std::size_t i = 0; i < k100K / 4; ++i) nested += "}}";
  std::string tokens;
  std::size_t lines = 0;
  for (; tokens.size() < k100K; ++lines) tokens += "%c%%cv%%filltext&name=a&opt=b%{{clipboard}}\n";
  const std::vector<std::string> inputs = {
      std::string(k100K, '%'),
      std::string(k100K, '{'),
      std::string(k100K, '}'),
      nested,
      tokens,
      "%filltext&" + std::string(k100K, 'x'),                  // an option part never closed
      "%filltext&" + std::string(k100K, '\n') + "%",           // one token over many lines
      [] {
        std::string s;
        while (s.size() < k100K) s += "%c&%c&";
        return s;
      }(),
      random_text(rng, 20'000),
  };
  for (const auto& input : inputs) {
    check_parse(input);
    const auto vars = parse_variables(input);
    const RenderedContent rendered = render_content(input, vars);
    EXPECT_LE(rendered.text.size(), input.size());
    const std::string expanded = expansion::expand_placeholders(input, {"{{time}}", "s"}, kClock);
    EXPECT_FALSE(expanded.empty());
    EXPECT_EQ(has_fillin_variables(input), input.find("%filltext") != std::string::npos ||
                                               input.find("%fillmenu") != std::string::npos ||
                                               input.find("%date") != std::string::npos ||
                                               input.find("%fillcheck") != std::string::npos);
  }
  EXPECT_EQ(expansion::expand_placeholders(nested, {}, kClock),
            std::string(k100K / 2 - 2, '{') + "2025-03-07" + std::string(k100K / 2 - 2, '}'));
  EXPECT_EQ(parse_variables(tokens).size(), 3 * lines);
}

}  // namespace
}  // namespace mq::fillin
