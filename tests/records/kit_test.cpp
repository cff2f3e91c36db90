// The record rules, through both readers and both writers, on the fixture
// records: which member kinds read what, the failure texts and their
// positions, and which failure wins when several apply.
#include "records/kit.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace mq::records {
namespace {

using namespace fixtures;

// "ok: <compact text of what was read>" or the failure text.
template <class T>
std::string text_read(std::string_view text) {
  auto r = read_json<T>(text);
  return r ? "ok: " + write_json(*r) : r.error().to_string();
}

// Takes the second route to a record: text to generic Value, then from_value. A Value keeps no
// positions, so these failures lack the line and column that text_read gives. Text that is not
// valid JSON fails in the first step and is marked "not JSON: ", so that it cannot pass for a
// failure of the record rules.
template <class T>
std::string value_read(std::string_view text) {
  auto v = read_json<Value>(text);
  if (!v) return "not JSON: " + v.error().to_string();
  auto r = from_value<T>(*v);
  return r ? "ok: " + write_json(*r) : r.error().to_string();
}

// One input with the results of both readers. The two are stated separately because they may
// differ in more than the position, for example on a repeated member, which a Value has already
// merged.
struct Case {
  std::string in;
  std::string text;   // the text reader's result
  std::string value;  // the value reader's result; empty: not applicable
};

// Takes the readers as plain function pointers, so a caller picks the record type by naming an
// instantiation such as text_read<Settings>. The EXPECT macros let the loop go on after a
// mismatch, so one run shows all the failing rows.
void check(const std::vector<Case>& cases, std::string (*text)(std::string_view),
           std::string (*value)(std::string_view)) {
  for (const auto& c : cases) {
    EXPECT_EQ(text(c.in), c.text) << "text reader, input: " << c.in;
    // A successful read starts with "ok: ", so an empty expectation cannot be confused with one.
    if (!c.value.empty()) {
      EXPECT_EQ(value(c.in), c.value) << "value reader, input: " << c.in;
    }
  }
}

// Holds just the members that a Settings object cannot do without, with no braces, so that tests
// can append others. It is 43 bytes long and many expected columns count on that: after the
// opening brace, a comma, "captureHotkey" and a colon, the next value starts at 1 + 43 + 1 + 15 +
// 1 + 1 = 62. A change to this text shifts those columns.
const std::string kBase = R"("name":"a","version":"1","autoSyncSecond":0)";
// The fallback values of the members that kBase leaves out, in declared order and with the brace
// that closes the whole object.
const std::string kRest =
    R"("captureHotkey":"Alt+Shift+S","dailyGoal":20,"customRuntimes":[],)"
    R"("ocrModelConfig":{"modelsDir":"models","autoDownload":true,"paddleModelVersion":"server"}})";
// Must stay below kRest: namespace-scope objects in one source file are initialized in the order
// of their definitions, and this one copies from kRest. The key member is optional and is written
// as null when absent.
const std::string kBaseOut = R"(ok: {"name":"a","key":null,"version":"1","autoSyncSecond":0,)" + kRest;

// The column tells at which moment a fault is noticed. A missing member can be known only at the
// closing brace, so {"version":"1","autoSyncSecond":0} fails at 34, its last byte. A repeated
// member fails at the last byte of its second name, column 18, before its value is read. In a
// nested record the inner brace counts: the runtime without args fails at column 73, not at the
// end of the text.
TEST(RecordKitTest, MemberRules) {
  check(
      {
          {"{" + kBase + "}", kBaseOut, kBaseOut},
          {"{" + kBase + R"(,"key":null})", kBaseOut, kBaseOut},
          // missing: the first required member in declared order, at the closing brace
          {R"({"version":"1","autoSyncSecond":0})", "missing field `name` at line 1 column 34",
           "missing field `name`"},
          {"{}", "missing field `name` at line 1 column 2", "missing field `name`"},
          {R"({"Name":"a","version":"1","autoSyncSecond":0})", "missing field `name` at line 1 column 45",
           "missing field `name`"},
          // a declared member twice: refused by the text reader as soon as its
          // name is read; the value reader only sees the later one
          {R"({"name":"a","name":"b","version":"1","autoSyncSecond":0})",
           "duplicate field `name` at line 1 column 18",
           R"(ok: {"name":"b","key":null,"version":"1","autoSyncSecond":0,)" + kRest},
          {R"({"name":"a","name":"a","name":1})", "duplicate field `name` at line 1 column 18", ""},
          // null never stands for a fallback; left out, the fallback applies
          {"{" + kBase + R"(,"captureHotkey":null})", "invalid type: null, expected a string at line 1 column 62",
           "invalid type: null, expected a string"},
          {"{" + kBase + R"(,"customRuntimes":null})", "invalid type: null, expected a sequence at line 1 column 63",
           "invalid type: null, expected a sequence"},
          {"{" + kBase + R"(,"ocrModelConfig":null})",
           "invalid type: null, expected struct OcrModelConfig at line 1 column 63",
           "invalid type: null, expected struct OcrModelConfig"},
          // numbers per width, reported at the value's first byte
          {R"({"name":"a","version":"1","autoSyncSecond":2147483648})",
           "invalid value: integer `2147483648`, expected i32 at line 1 column 44",
           "invalid value: integer `2147483648`, expected i32"},
          {"{" + kBase + R"(,"dailyGoal":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 58",
           "invalid value: integer `-1`, expected u32"},
          {"{" + kBase + R"(,"dailyGoal":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 58",
           "invalid type: floating point `1.0`, expected u32"},
          // the wrong kind of value for the record itself
          {R"("x")", R"(invalid type: string "x", expected struct Settings at line 1 column 1)",
           R"(invalid type: string "x", expected struct Settings)"},
          {" null", "invalid type: null, expected struct Settings at line 1 column 2",
           "invalid type: null, expected struct Settings"},
          // nested records and lists report their own failures
          {"{" + kBase + R"(,"customRuntimes":[{"id":"x"}]})", "missing field `args` at line 1 column 73",
           "missing field `args`"},
          {"{" + kBase + R"(,"ocrModelConfig":[]})",
           R"(ok: {"name":"a","key":null,"version":"1","autoSyncSecond":0,)" + kRest, ""},
          {"{" + kBase + R"(,"ocrModelConfig":{"modelsDir":["m"]}})",
           "invalid type: sequence, expected a string at line 1 column 76", "invalid type: sequence, expected a string"},
          // unknown members: skipped whatever their type, but still checked
          {"{" + kBase + R"(,"extra":{"deep":[1,{"x":null}],"s":"\u00e9"},"more":-1e5})", kBaseOut, kBaseOut},
          {"{" + kBase + R"(,"extra":[1,}})", "expected value at line 1 column 57", ""},
          {"{" + kBase + R"(,"extra":"\x"})", "invalid escape at line 1 column 56", ""},
          // after the record only white space
          {"{" + kBase + "} \n", kBaseOut, ""},
          {"{" + kBase + "} x", "trailing characters at line 1 column 47", ""},
          {"{} x", "missing field `name` at line 1 column 2", ""},
      },
      text_read<Settings>, value_read<Settings>);
}

// In the first case version stands before name in the text, so the text reader stops at version.
// The value reader meets autoSyncSecond, name and version in that order, and so stops at name.
// Code that shows these failures to users cannot expect both readers to name the same member.
TEST(RecordKitTest, FirstFailureWins) {
  // The text reader reports the first fault in the text; the value reader
  // visits names in ascending byte order.
  check({{R"({"version":1,"name":2,"autoSyncSecond":0})",
          "invalid type: integer `1`, expected a string at line 1 column 12",
          "invalid type: integer `2`, expected a string"}},
        text_read<Settings>, value_read<Settings>);
  // A syntax failure later in the text does not hide an earlier member fault,
  // and a member fault does not wait for the missing-field check.
  EXPECT_EQ(text_read<Settings>(R"({"name":5,"version":)"), "invalid type: integer `5`, expected a string at line 1 column 9");
  // Here name and version are missing too, but the wrong type at column 19 is met before the
  // closing brace at column 22, where missing members would be noticed.
  EXPECT_EQ(text_read<Settings>(R"({"autoSyncSecond":"x"})"),
            R"(invalid type: string "x", expected i32 at line 1 column 19)");
}

TEST(RecordKitTest, UnknownMembersCountTowardsTheNestingLimit) {
  // Builds a record whose unknown member is a nest of the given depth. The required members come
  // after it, so a successful read also proves that skipping ended at the right byte.
  auto doc = [](int levels) {
    return R"({"extra":)" + std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']') + "," + kBase + "}";
  };
  EXPECT_EQ(text_read<Settings>(doc(126)), kBaseOut);  // the record is level 1
  // The opening {"extra": takes 9 bytes and the record itself uses one level, so the 127th bracket
  // is level 128 and stands at column 9 + 127 = 136.
  EXPECT_EQ(text_read<Settings>(doc(127)), "recursion limit exceeded at line 1 column 136");
}

// A record with one member and no fallback, needed for the singular wording "1 element" in the
// array-length failure.
struct One {
  std::string v;
  static const RecordDef& json_def() {
    // The definition is built on the first call and then shared, and the function hands out a
    // reference to it. The name given as text is what failure messages print after "struct".
    static const RecordDef def = RecordDef::of<One>("One", {required<&One::v>("v")});
    return def;
  }
};

// A record may also be given as an array, with its members by position in declared order. When the
// array ends early, the remaining members are tried in turn, and the reported length is the index
// of the first one without a fallback: ["a",null,"1"] stops at autoSyncSecond, index 3. With too
// many elements the readers differ: the text reader stops at the ninth element, column 29, while
// the value reader can already count all 9.
TEST(RecordKitTest, ArrayForm) {
  check(
      {
          {R"(["a",null,"1",0])", kBaseOut, kBaseOut},
          {R"(["a","k","1",0,"H",5,[["x",[]]],["dir",false,"mobile"]])",
           R"(ok: {"name":"a","key":"k","version":"1","autoSyncSecond":0,"captureHotkey":"H","dailyGoal":5,)"
           R"("customRuntimes":[{"id":"x","args":[],"fileExtension":null,"executeMode":"inline","enabled":true}],)"
           R"("ocrModelConfig":{"modelsDir":"dir","autoDownload":false,"paddleModelVersion":"mobile"}})",
           ""},
          // stops early: members with a fallback take it, the first other one fails
          {R"(["a",null,"1"])", "invalid length 3, expected struct Settings with 8 elements at line 1 column 14",
           "invalid length 3, expected struct Settings with 8 elements"},
          // an optional member without fallback cannot be left off
          {R"(["a"])", "invalid length 1, expected struct Settings with 8 elements at line 1 column 5",
           "invalid length 1, expected struct Settings with 8 elements"},
          {"[]", "invalid length 0, expected struct Settings with 8 elements at line 1 column 2",
           "invalid length 0, expected struct Settings with 8 elements"},
          // more elements than members
          {R"(["a",null,"1",0,"k",1,[],{},5])", "trailing characters at line 1 column 29",
           "invalid length 9, expected fewer elements in array"},
          {R"(["a",null,"1",0,"k",1,[],{},])", "trailing comma at line 1 column 29", ""},
          {R"(["a",null,"1",0 "k"])", "expected `,` or `]` at line 1 column 17", ""},
      },
      text_read<Settings>, value_read<Settings>);
  // Fallbacks before the failing member make its index exceed the count found.
  check({{R"(["x"])", "invalid length 1, expected struct CustomRuntime with 5 elements at line 1 column 5",
          "invalid length 1, expected struct CustomRuntime with 5 elements"},
         {R"(["x",[]])",
          R"(ok: {"id":"x","args":[],"fileExtension":null,"executeMode":"inline","enabled":true})",
          R"(ok: {"id":"x","args":[],"fileExtension":null,"executeMode":"inline","enabled":true})"}},
        text_read<Runtime>, value_read<Runtime>);
  // Three elements are present, yet the length reported is 4: favorite at index 3 falls back to
  // false, and width at index 4 is the first member that cannot be left off.
  check({{R"(["1","rgb","2024-05-01T08:00:00Z"])",
          "invalid length 4, expected struct Item with 7 elements at line 1 column 34",
          "invalid length 4, expected struct Item with 7 elements"}},
        text_read<Item>, value_read<Item>);
  // A record all of whose members fall back never fails for a short array.
  EXPECT_EQ(text_read<Models>("[]"), R"(ok: {"modelsDir":"models","autoDownload":true,"paddleModelVersion":"server"})");
  // The count of members selects "element" or "elements" in the message.
  EXPECT_EQ(text_read<One>("[]"), "invalid length 0, expected struct One with 1 element at line 1 column 2");
}

// An enumeration is read from its name as a string or from an object with that name as its single
// key and null as the value. The text reader looks at the first byte and refuses anything else as
// "expected value", while the value reader already has a parsed value and can name its type. For
// two keys the fault is placed at the comma, column 12, before the second key is read.
TEST(RecordKitTest, Enumerations) {
  check(
      {
          {R"("hsl")", R"(ok: "hsl")", R"(ok: "hsl")"},
          {R"({"oklch":null})", R"(ok: "oklch")", R"(ok: "oklch")"},
          {R"( { "rgb" : null } )", R"(ok: "rgb")", ""},
          {R"("Hex")", "unknown variant `Hex`, expected one of `hex`, `rgb`, `hsl`, `oklch` at line 1 column 1",
           "unknown variant `Hex`, expected one of `hex`, `rgb`, `hsl`, `oklch`"},
          {R"({"HEX":null})", "unknown variant `HEX`, expected one of `hex`, `rgb`, `hsl`, `oklch` at line 1 column 2",
           "unknown variant `HEX`, expected one of `hex`, `rgb`, `hsl`, `oklch`"},
          {"5", "expected value at line 1 column 1", "invalid type: integer `5`, expected string or map"},
          {"", "EOF while parsing a value at line 1 column 0", ""},
          {R"({"hex":null)", "EOF while parsing an object at line 1 column 11", ""},
          {"null", "expected value at line 1 column 1", "invalid type: null, expected string or map"},
          {"[]", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
          {"{}", "invalid value: map, expected map with a single key at line 1 column 2",
           "invalid value: map, expected map with a single key"},
          {R"({"hex":null,"rgb":null})", "invalid value: map, expected map with a single key at line 1 column 12",
           "invalid value: map, expected map with a single key"},
          {R"({"hex":1})", "invalid type: integer `1`, expected unit variant at line 1 column 8",
           "invalid type: integer `1`, expected unit variant"},
      },
      text_read<Format>, value_read<Format>);
  // The wording follows the number of names: "one of" for the four formats, "or" between two, and
  // the bare name when there is just one.
  EXPECT_EQ(text_read<Version>(R"("Server")"), "unknown variant `Server`, expected `server` or `mobile` at line 1 column 1");
  EXPECT_EQ(text_read<Only>(R"("two")"), "unknown variant `two`, expected `one` at line 1 column 1");
  // An optional enumeration reads null as absent.
  EXPECT_EQ(text_read<std::optional<Format>>("null"), "ok: null");
  // The object form must work for a member inside a nested record as well, where the reader has to
  // continue after the inner brace. The other two members of that record still take their
  // fallbacks.
  EXPECT_EQ(text_read<Settings>("{" + kBase + R"(,"ocrModelConfig":{"paddleModelVersion":{"mobile":null}}})"),
            R"(ok: {"name":"a","key":null,"version":"1","autoSyncSecond":0,"captureHotkey":"Alt+Shift+S",)"
            R"("dailyGoal":20,"customRuntimes":[],"ocrModelConfig":{"modelsDir":"models","autoDownload":true,)"
            R"("paddleModelVersion":"mobile"}})");
}

// Lets one expected text serve both readers for a single number. The type has to be named by the
// caller, since it cannot be deduced from the arguments.
template <class T>
void expect_number(std::string_view in, std::string_view out) {
  EXPECT_EQ(text_read<T>(in), out) << in;
  // The value reader gives the same text without position.
  std::string unpositioned(out);
  // Cuts from the first " at line" to the end. Successful results contain no such part and are
  // compared whole.
  if (auto at = unpositioned.find(" at line"); at != std::string::npos) unpositioned.erase(at);
  EXPECT_EQ(value_read<T>(in), unpositioned) << in;
}

// The kind of number is settled before its range. A fraction or exponent makes a double, which an
// integer type refuses as a type even when it is whole: 1e2 is reported as `100.0`. An integer
// outside the range is refused as a value instead.
TEST(RecordKitTest, NumbersPerWidth) {
  expect_number<std::uint32_t>("4294967295", "ok: 4294967295");
  expect_number<std::uint32_t>("4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 1");
  expect_number<std::uint32_t>("-1", "invalid value: integer `-1`, expected u32 at line 1 column 1");
  expect_number<std::uint32_t>("0", "ok: 0");
  expect_number<std::uint32_t>("1.0", "invalid type: floating point `1.0`, expected u32 at line 1 column 1");
  expect_number<std::uint32_t>("500.5", "invalid type: floating point `500.5`, expected u32 at line 1 column 1");
  expect_number<std::uint32_t>("1e2", "invalid type: floating point `100.0`, expected u32 at line 1 column 1");
  expect_number<std::uint32_t>(R"("5")", R"(invalid type: string "5", expected u32 at line 1 column 1)");
  expect_number<std::uint32_t>("true", "invalid type: boolean `true`, expected u32 at line 1 column 1");
  expect_number<std::int32_t>("-2147483648", "ok: -2147483648");
  expect_number<std::int32_t>("2147483647", "ok: 2147483647");
  expect_number<std::int32_t>("2147483648", "invalid value: integer `2147483648`, expected i32 at line 1 column 1");
  expect_number<std::int32_t>("-2147483649", "invalid value: integer `-2147483649`, expected i32 at line 1 column 1");
  expect_number<std::uint64_t>("18446744073709551615", "ok: 18446744073709551615");
  // beyond 64 bits the number is a double, and so a type failure
  expect_number<std::uint64_t>("18446744073709551616",
                               "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 1");
  // The two failures below look alike but differ in kind: 9223372036854775808 still fits an
  // unsigned 64-bit integer and so is a bad value, while -9223372036854775809 fits no 64-bit
  // integer, becomes a double and is a bad type.
  expect_number<std::int64_t>("-9223372036854775808", "ok: -9223372036854775808");
  expect_number<std::int64_t>("9223372036854775808",
                              "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 1");
  expect_number<std::int64_t>("-9223372036854775809",
                              "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 1");
  // A double accepts integers and is written back with ".0", so the text changes although the
  // value does not.
  expect_number<double>("5", "ok: 5.0");
  expect_number<double>("-5", "ok: -5.0");
  expect_number<double>("18446744073709551616", "ok: 1.8446744073709552e19");
  // The writer turns NaN and infinity into null, so a plain double member holding one of them
  // cannot be read back. An optional double reads that null as absent.
  expect_number<double>("null", "invalid type: null, expected f64 at line 1 column 1");
  expect_number<std::optional<double>>("null", "ok: null");
}

// Map keys are data and not declared members, so a repeated key is no failure: "b":1 followed by
// "b":3 leaves 3, in both readers. The map's values are still checked against their own type, here
// u64, and the fault is placed at the value, column 23 for the -1.
TEST(RecordKitTest, MapsValuesAndFloats) {
  check(
      {
          {R"({"snippet_usage":{"b":1,"a":2,"b":3},"structured_data":null,"confidence":5})",
           R"(ok: {"snippet_usage":{"a":2,"b":3},"structured_data":null,"confidence":5.0,"duration":0.0,"timestamp":0})",
           R"(ok: {"snippet_usage":{"a":2,"b":3},"structured_data":null,"confidence":5.0,"duration":0.0,"timestamp":0})"},
          {R"({"snippet_usage":{},"structured_data":{"z":[1.5,"x"],"a":{}},"duration":2.5,"timestamp":-1})",
           R"(ok: {"snippet_usage":{},"structured_data":{"a":{},"z":[1.5,"x"]},"confidence":null,"duration":2.5,"timestamp":-1})",
           R"(ok: {"snippet_usage":{},"structured_data":{"a":{},"z":[1.5,"x"]},"confidence":null,"duration":2.5,"timestamp":-1})"},
          // a generic member is required, though null is one of its values
          {R"({"snippet_usage":{}})", "missing field `structured_data` at line 1 column 20",
           "missing field `structured_data`"},
          {R"({"snippet_usage":{"a":-1},"structured_data":0})",
           "invalid value: integer `-1`, expected u64 at line 1 column 23", "invalid value: integer `-1`, expected u64"},
          {R"({"snippet_usage":[],"structured_data":0})", "invalid type: sequence, expected a map at line 1 column 18",
           "invalid type: sequence, expected a map"},
          {R"({"snippet_usage":{"a":1,},"structured_data":0})", "trailing comma at line 1 column 25", ""},
      },
      text_read<Stats>, value_read<Stats>);
}

// Absent width, x and note members are left out of the output instead of being written as null,
// and a null in the input counts as absent. Times are brought to UTC: 10:00 at +02:00 becomes
// 08:00Z, and a blank between date and time is accepted but written as T. A malformed time is
// reported at the start of its string, column 39, even when the fault lies at its end.
TEST(RecordKitTest, OmittedMembersAndTimes) {
  check(
      {
          {R"({"id":"1","format":"rgb","createTime":"2024-05-01T10:00:00+02:00"})",
           R"(ok: {"id":"1","format":"rgb","createTime":"2024-05-01T08:00:00Z","favorite":false})",
           R"(ok: {"id":"1","format":"rgb","createTime":"2024-05-01T08:00:00Z","favorite":false})"},
          {R"({"id":"1","format":"rgb","createTime":"2024-05-01 08:00:00.120Z","note":null,"width":0,"x":-2147483648})",
           R"(ok: {"id":"1","format":"rgb","createTime":"2024-05-01T08:00:00.120Z","favorite":false,"width":0,"x":-2147483648})",
           R"(ok: {"id":"1","format":"rgb","createTime":"2024-05-01T08:00:00.120Z","favorite":false,"width":0,"x":-2147483648})"},
          {R"(["1","hex","2024-05-01T08:00:00Z",true,null,null,"n"])",
           R"(ok: {"id":"1","format":"hex","createTime":"2024-05-01T08:00:00Z","favorite":true,"note":"n"})", ""},
          {R"({"id":"1","format":"rgb","createTime":"2024-05-01T08:00"})",
           "premature end of input at line 1 column 39", "premature end of input"},
          {R"({"id":"1","format":"rgb","createTime":5})",
           "invalid type: integer `5`, expected an RFC 3339 date-time string at line 1 column 39",
           "invalid type: integer `5`, expected an RFC 3339 date-time string"},
          {R"({"id":"1","format":"rgb","createTime":"2024-05-01T08:00:00Z","favorite":null})",
           "invalid type: null, expected a boolean at line 1 column 73", "invalid type: null, expected a boolean"},
          {R"({"id":"1","format":"rgb","createTime":"2024-05-01T08:00:00Z","x":2147483648})",
           "invalid value: integer `2147483648`, expected i32 at line 1 column 66",
           "invalid value: integer `2147483648`, expected i32"},
      },
      text_read<Item>, value_read<Item>);
}

// The inner record's members are written straight into the outer object, ahead of the outer ones
// and without a name for the record itself. Reading has to sort them back into the two records,
// which the round trips through text and through a generic value both check.
TEST(RecordKitTest, FlattenedMembersStandInTheOuterObject) {
  const Entry e{Runtime{"x", {"a"}, std::nullopt, "file", false}, "g", Only::One};
  const std::string text = write_json(e);
  EXPECT_EQ(text,
            R"({"id":"x","args":["a"],"fileExtension":null,"executeMode":"file","enabled":false,"groupKey":"g","only":"one"})");
  EXPECT_EQ(*read_json<Entry>(text), e);
  EXPECT_EQ(*from_value<Entry>(to_value(e)), e);
  // A missing inner member is noticed at the outer brace, column 16, because there is no inner
  // object whose end could report it.
  EXPECT_EQ(text_read<Entry>(R"({"groupKey":"g"})"), "missing field `id` at line 1 column 16");
}

// Writing a record directly keeps the declared order, but going through to_value sorts the keys,
// in nested records too. The two texts therefore differ for the same record and must not be
// compared byte by byte.
TEST(RecordKitTest, GenericValueOfARecordIsSortedAtEveryLevel) {
  Settings s = *read_json<Settings>("{" + kBase + R"(,"customRuntimes":[["x",[]]]})");
  EXPECT_EQ(write_json(to_value(s)),
            R"({"autoSyncSecond":0,"captureHotkey":"Alt+Shift+S","customRuntimes":[{"args":[],"enabled":true,)"
            R"("executeMode":"inline","fileExtension":null,"id":"x"}],"dailyGoal":20,"key":null,"name":"a",)"
            R"("ocrModelConfig":{"autoDownload":true,"modelsDir":"models","paddleModelVersion":"server"},"version":"1"})");
  // Members left out when absent are left out of the value too.
  const Item item{"1", Format::Hex, UtcTime{0, 5'000'000}, false, 7, std::nullopt, std::nullopt};
  // The time is given as seconds since 1970 and nanoseconds: 5,000,000 ns is 5 ms, hence the
  // fraction .005.
  EXPECT_EQ(write_json(to_value(item)),
            R"({"createTime":"1970-01-01T00:00:00.005Z","favorite":false,"format":"hex","id":"1","width":7})");
}

TEST(RecordKitTest, PrettyRecord) {
  // Pretty output of a record keeps the declared order. A default-constructed Models already holds
  // the same values that reading an empty array gives.
  EXPECT_EQ(write_pretty_json(Models{}),
            "{\n  \"modelsDir\": \"models\",\n  \"autoDownload\": true,\n  \"paddleModelVersion\": \"server\"\n}");
  Stats s;
  // The member is called details in the code but structured_data in JSON. It is set to an empty
  // object so that the output shows {} for it.
  s.details = Value::object();
  EXPECT_EQ(write_pretty_json(s),
            "{\n  \"snippet_usage\": {},\n  \"structured_data\": {},\n  \"confidence\": null,\n"
            "  \"duration\": 0.0,\n  \"timestamp\": 0\n}");
}

}  // namespace
}  // namespace mq::records
