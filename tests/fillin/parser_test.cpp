#include "fillin/parser.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "records/kit.hpp"
#include "text/unicode.hpp"

namespace mq::fillin {
namespace {

using records::FillInType;
using records::FillInVariable;

// "type raw start-end row:colStart-colEnd name"
std::string describe(const FillInVariable& v) {
  return fmt::format("{} {} {}-{} {}:{}-{} {}", records::write_json(v.var_type), v.raw, v.start, v.end, v.row,
                     v.col_start, v.col_end, v.name);
}

std::vector<std::string> described(std::string_view content) {
  std::vector<std::string> out;
  for (const auto& v : parse_variables(content)) out.push_back(describe(v));
  return out;
}

FillInVariable only_token(std::string_view content) {
  auto vars = parse_variables(content);
  EXPECT_EQ(vars.size(), 1u) << content;
  return vars.empty() ? FillInVariable{} : vars.front();
}

TEST(FillInParseTest, TokensTheirPositionsAndLines) {
  using V = std::vector<std::string>;
  const struct {
    std::string content;
    V want;
  } cases[] = {
      {"", {}},
      {"no percent sign", {}},
      {"50% and 60%", {}},
      {"%", {}},
      {"%%", {}},
      {"%c%", {R"("cursor" %c% 0-3 0:0-3 var_0)"}},
      {"%cv%", {R"("clipboard" %cv% 0-4 0:0-4 var_0)"}},
      {"%clavier%", {R"("clavier" %clavier% 0-9 0:0-9 var_0)"}},
      {"%s:%", {R"("snippet" %s:% 0-4 0:0-4 var_0)"}},
      {"%filltext%", {R"("text" %filltext% 0-10 0:0-10 var_0)"}},
      {"abc%filltext%", {R"("text" %filltext% 3-13 0:3-13 var_3)"}},
      {"ab\n%c%", {R"("cursor" %c% 3-6 1:0-3 var_3)"}},
      {"%fillarea%%fillnote%%fillcheck%%fillmenu%%date%",
       {R"("area" %fillarea% 0-10 0:0-10 var_0)", R"("note" %fillnote% 10-20 0:10-20 var_10)",
        R"("check" %fillcheck% 20-31 0:20-31 var_20)", R"("menu" %fillmenu% 31-41 0:31-41 var_31)",
        R"("date" %date% 41-47 0:41-47 var_41)"}},
      // plain text: unknown word, blank instead of '&', nothing after '&',
      // no closing sign
      {"%fillinput% %filltext name% %filltext&% %filltext %cx% %s%", {}},
      {"%filltext&name=a", {}},
      // the search goes on one character after a '%' that opens nothing
      {"%%c%", {R"("cursor" %c% 1-4 0:1-4 var_1)"}},
      {"50%c%", {R"("cursor" %c% 2-5 0:2-5 var_2)"}},
      // an option part runs to the next '%', whatever follows
      {"%filltext&a=b %c%", {R"("text" %filltext&a=b % 0-15 0:0-15 var_0)"}},
      {"%c%%cv%", {R"("cursor" %c% 0-3 0:0-3 var_0)", R"("clipboard" %cv% 3-7 0:3-7 var_3)"}},
      // an option part may span lines; the end's line gives colEnd
      {"x\n%fillarea&default=a\nbc%\n%c%",
       {R"("area" %fillarea&default=a
bc% 2-25 1:0-3 var_2)",
        R"("cursor" %c% 26-29 3:0-3 var_26)"}},
      // characters outside the BMP count once
      {"\xF0\x9F\x98\x80%c%\xF0\x9F\x98\x80\n\xC3\xA9%cv%",
       {R"("cursor" %c% 1-4 0:1-4 var_1)", R"("clipboard" %cv% 7-11 1:1-5 var_7)"}},
      // a CR of a CRLF break counts, in positions and columns alike
      {"a\r\nb%c%\r\n%cv%", {R"("cursor" %c% 4-7 1:1-4 var_4)", R"("clipboard" %cv% 9-13 2:0-4 var_9)"}},
      // a break at the very end starts no line
      {"%c%\n", {R"("cursor" %c% 0-3 0:0-3 var_0)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(described(c.content), c.want) << c.content;
}

TEST(FillInParseTest, OptionsFirstPairWinsExceptLists) {
  auto v = only_token("%filltext&name=a&name=b&foo&default=x=y&default=z&=q&info= i %");
  EXPECT_EQ(v.name, "a");
  EXPECT_EQ(v.default_value, "x=y");
  EXPECT_EQ(v.info, " i ");

  v = only_token("%fillmenu&name=Size&opt=S&opt=M&modifier=Shift&opt=L%");
  EXPECT_EQ(v.options, (std::vector<std::string>{"S", "M", "L"}));
  EXPECT_EQ(v.modifiers, std::nullopt);

  v = only_token("%clavier&key=Tab&modifier=Shift&modifier=Ctrl&key=Enter&opt=x%");
  EXPECT_EQ(v.key, "Tab");
  EXPECT_EQ(v.modifiers, (std::vector<std::string>{"Shift", "Ctrl"}));
  EXPECT_EQ(v.options, std::nullopt);

  EXPECT_EQ(only_token("%fillmenu&name=m%").options, std::nullopt);
  EXPECT_EQ(only_token("%filltext&opt=a%").options, std::nullopt);
  EXPECT_EQ(only_token("%clavier%").key, std::nullopt);

  v = only_token("%fillcheck&name=Agree&info=Yes: &isCheck=1%");
  EXPECT_EQ(v.var_type, FillInType::Check);
  EXPECT_EQ(v.name, "Agree");
  EXPECT_EQ(v.info, "Yes: ");
  EXPECT_EQ(v.is_check, true);

  // every key is read for every type
  v = only_token("%c&format=%Y&lang=fr&calc=2&key=k&width=3&rows=4&default=d%");
  EXPECT_EQ(v.format, "");  // the option part ends at the next '%'
  v = only_token("%c&format=YY&lang=fr&calc=2&key=k&width=3&rows=4&default=d%");
  EXPECT_EQ(v.format, "YY");
  EXPECT_EQ(v.lang, "fr");
  EXPECT_EQ(v.calc, 2);
  EXPECT_EQ(v.key, "k");
  EXPECT_EQ(v.width, 3u);
  EXPECT_EQ(v.rows, 4u);
  EXPECT_EQ(v.default_value, "d");
  EXPECT_EQ(v.value, std::nullopt);

  EXPECT_EQ(only_token("%s:&default=hello%").default_value, "hello");
}

TEST(FillInParseTest, NumbersAndFlags) {
  const struct {
    std::string_view text;
    std::optional<std::uint32_t> width;
    std::optional<std::int32_t> calc;
  } numbers[] = {
      {"12", 12u, 12},
      {"+12", 12u, 12},
      {"007", 7u, 7},
      {"-3", std::nullopt, -3},
      {"1.5", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"4294967295", 4294967295u, std::nullopt},
      {"4294967296", std::nullopt, std::nullopt},
      {"2147483647", 2147483647u, 2147483647},
      {"-2147483648", std::nullopt, std::numeric_limits<std::int32_t>::min()},
      {"-2147483649", std::nullopt, std::nullopt},
      {"99999999999999999999999", std::nullopt, std::nullopt},
  };
  for (const auto& n : numbers) {
    const auto v = only_token(fmt::format("%date&width={0}&rows={0}&calc={0}%", n.text));
    EXPECT_EQ(v.width, n.width) << n.text;
    EXPECT_EQ(v.rows, n.width) << n.text;
    EXPECT_EQ(v.calc, n.calc) << n.text;
  }
  // the first pair decides even when it does not read
  EXPECT_EQ(only_token("%date&width=x&width=5%").width, std::nullopt);

  EXPECT_EQ(only_token("%fillcheck&isCheck=1%").is_check, true);
  EXPECT_EQ(only_token("%fillcheck&isCheck=true%").is_check, false);
  EXPECT_EQ(only_token("%fillcheck&isCheck=%").is_check, false);
  EXPECT_EQ(only_token("%fillcheck%").is_check, std::nullopt);
}

// The markers the front end's writers write, with what they mean: the
// front end's tests read the same file with the page's reader.
TEST(FillInParseTest, MarkersTheFrontEndWritesReadAsTheFrontEndReadsThem) {
  std::ifstream in(MQ_MARKER_FIXTURE, std::ios::binary);
  ASSERT_TRUE(in) << MQ_MARKER_FIXTURE;
  std::stringstream text;
  text << in.rdbuf();
  const auto fixture = records::read_json<records::Value>(text.str());
  ASSERT_TRUE(fixture) << fixture.error().to_string();
  const records::Value& markers = fixture->at("markers");
  ASSERT_FALSE(markers.empty());
  for (const records::Value& m : markers) {
    const std::string marker = m.at("marker").get<std::string>();
    const auto vars = parse_variables(marker);
    ASSERT_EQ(vars.size(), 1u) << marker;
    EXPECT_EQ(vars[0].raw, marker);
    EXPECT_EQ(vars[0].end, text::char_count(marker)) << marker;
    const auto read = records::read_json<records::Value>(records::write_json(vars[0]));
    ASSERT_TRUE(read);
    const records::Value& want = m.at("read");
    for (const char* member : {"varType", "name", "default", "width", "rows", "isCheck", "options", "info", "format",
                               "lang", "calc", "key", "modifiers"}) {
      EXPECT_EQ(read->at(member), want.contains(member) ? want.at(member) : records::Value()) << marker << " " << member;
    }
  }
}

TEST(FillInParseTest, HasFillInVariablesIsAPlainTextSearch) {
  for (std::string_view c : {"%filltext%", "x %fillarea", "%fillnote", "%fillcheck&a", "%fillmenu", "%datex"}) {
    EXPECT_TRUE(has_fillin_variables(c)) << c;
  }
  for (std::string_view c : {"", "%c% %cv% %clavier&key=a% %s:&default=x%", "filltext date", "%Date%"}) {
    EXPECT_FALSE(has_fillin_variables(c)) << c;
  }
}

TEST(FillInParseTest, ClipboardTokensTakeTheClipboardText) {
  auto vars = parse_variables("%cv%%filltext%%cv%");
  vars[0].value = "old";
  fill_clipboard_variables(vars, std::nullopt);
  EXPECT_EQ(vars[0].value, "old");
  fill_clipboard_variables(vars, std::string());
  EXPECT_EQ(vars[0].value, "");
  EXPECT_EQ(vars[1].value, std::nullopt);
  EXPECT_EQ(vars[2].value, "");
  fill_clipboard_variables(vars, "clip");
  EXPECT_EQ(vars[0].value, "clip");
  EXPECT_EQ(vars[2].value, "clip");
}

// The content rendered with the given values, by the variables' names.
RenderedContent render(std::string_view content, std::map<std::string, std::optional<std::string>> values = {}) {
  auto vars = parse_variables(content);
  for (auto& v : vars) {
    if (auto it = values.find(v.name); it != values.end()) v.value = it->second;
  }
  return render_content(content, vars);
}

TEST(FillInRenderTest, ValuesDefaultsAndTheCursor) {
  const struct {
    std::string content;
    std::map<std::string, std::optional<std::string>> values;
    std::string want;
    std::optional<std::uint64_t> offset;
  } cases[] = {
      {"ab%c%cd", {}, "abcd", 2},
      {"%filltext&name=f%ab%c%cd", {{"f", "xyz"}}, "xyzabcd", 2},
      {"ab%c%cd%filltext&name=f%", {{"f", "xyz"}}, "abcdxyz", 5},
      {"%fillarea&name=f%ab%c%", {{"f", ""}}, "ab", 0},
      {"no cursor %filltext%", {}, "no cursor ", std::nullopt},
      // the first cursor token decides; both go
      {"a%c%b%c%c", {}, "abc", 2},
      // a clavier token stays and counts
      {"a%c%b%clavier&key=Tab%c", {}, "ab%clavier&key=Tab%c", 19},
      // value, else default, else nothing; an empty value wins
      {"[%filltext&name=a&default=d%][%filltext&name=b&default=d%][%filltext&name=c%]",
       {{"a", "v"}, {"b", ""}},
       "[v][][]",
       std::nullopt},
      {"[%filltext&default=d%][%fillmenu&default=m%][%date&default=t%][%s:&default=s%][%cv&default=c%]",
       {},
       "[d][m][t][s][c]",
       std::nullopt},
      {"[%fillnote&name=n&default=x%]", {{"n", "v"}}, "[]", std::nullopt},
      // check boxes: info then value or default, only when checked
      {"[%fillcheck&name=a&info=Yes: &isCheck=1&default=d%]", {{"a", "v"}}, "[Yes: v]", std::nullopt},
      {"[%fillcheck&info=Yes: &isCheck=1&default=d%]", {}, "[Yes: d]", std::nullopt},
      {"[%fillcheck&isCheck=1%]", {}, "[]", std::nullopt},
      {"[%fillcheck&name=a&info=i&isCheck=0&default=d%]", {{"a", "v"}}, "[]", std::nullopt},
      {"[%fillcheck&name=a&info=i&default=d%]", {{"a", "v"}}, "[]", std::nullopt},
      // characters beyond the BMP and CRLF breaks count one character each
      {"\xF0\x9F\x98\x80%c%\xF0\x9F\x98\x80", {}, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1},
      {"\xF0\x9F\x98\x80%filltext&name=f%%c%x\r\n", {{"f", "\xC3\xA9\xF0\x9F\x98\x80"}},
       "\xF0\x9F\x98\x80\xC3\xA9\xF0\x9F\x98\x80x\r\n", 3},
      {"a\r\n%c%b\r\n", {}, "a\r\nb\r\n", 3},
  };
  for (const auto& c : cases) {
    const auto got = render(c.content, c.values);
    EXPECT_EQ(got.text, c.want) << c.content;
    EXPECT_EQ(got.cursor_offset, c.offset) << c.content;
  }
}

TEST(FillInRenderTest, ClipboardTokensAfterFilling) {
  auto vars = parse_variables("<%cv%|%cv&default=d%>");
  fill_clipboard_variables(vars, "clip");
  EXPECT_EQ(render_content("<%cv%|%cv&default=d%>", vars).text, "<clip|clip>");
}

TEST(FillInRenderTest, PositionsFromTheFormAreTakenAsTheyCome) {
  FillInVariable at;
  at.var_type = FillInType::Text;
  const auto var = [&](std::uint64_t start, std::uint64_t end, std::string value) {
    FillInVariable v = at;
    v.start = start;
    v.end = end;
    v.value = std::move(value);
    return v;
  };
  FillInVariable cursor = at;
  cursor.var_type = FillInType::Cursor;
  cursor.start = 2;
  cursor.end = 2;

  // past the end counts as the end
  EXPECT_EQ(render_content("abc", {var(10, 20, "X")}).text, "abcX");
  // an end below the start inserts at the start
  EXPECT_EQ(render_content("abc", {var(2, 1, "X")}).text, "abXc");
  // equal starts go in list order: the second replaces from the first's value
  EXPECT_EQ(render_content("abcdef", {var(1, 2, "XY"), var(1, 3, "Z")}).text, "aZcdef");
  // overlapping ranges: a smaller start cuts into an earlier replacement
  EXPECT_EQ(render_content("abcdef", {var(3, 5, "XY"), var(1, 4, "Z")}).text, "aZYf");
  // a later start past the old end reaches into an earlier replacement
  EXPECT_EQ(render_content("ab", {var(10, 12, "XYZ"), var(3, 4, "Q")}).text, "abXQZ");
  // the cursor moves by what changed before it
  const auto r = render_content("abcdef", {cursor, var(0, 1, "123")});
  EXPECT_EQ(r.text, "123bcdef");
  EXPECT_EQ(r.cursor_offset, 4u);
}

}  // namespace
}  // namespace mq::fillin
