// The fill-in records: the submit commands' `variables` argument and the
// request sent to the fill-in window.
#include "records/fillin.hpp"

#include <gtest/gtest.h>

#include "reading.hpp"

namespace mq::records {
namespace {

using reading::arg_read;
using reading::Case;

// The eight members that must be present, without braces so that a case can append more. The
// numbers agree with raw: it has 17 characters, and from start 3 they run to an exclusive end of
// 20.
const std::string kRequired =
    R"("varType":"date","raw":"{{date:name=Day}}","start":3,"end":20,"row":0,"colStart":3,"colEnd":20,"name":"Day")";
// The twelve optional members as they are written when unset. The results are compared as text, so
// their order here has to match the order in which the record is written.
const std::string kAbsent =
    R"("default":null,"width":null,"rows":null,"isCheck":null,"options":null,"info":null,"format":null,)"
    R"("lang":null,"calc":null,"key":null,"modifiers":null,"value":null)";

TEST(FillInRecordsTest, SubmittedVariables) {
  const std::string prefix = "invalid args `variables` for command `submit_fillin`: ";
  // Gives each optional member a value other than null. It is expected back unchanged, which
  // requires its keys to stand in written order too.
  const std::string full =
      R"([{"varType":"menu","raw":"r","start":0,"end":1,"row":2,"colStart":3,"colEnd":4,"name":"n",)"
      R"("default":"b","width":40,"rows":3,"isCheck":true,"options":["a","b"],"info":"i","format":"%Y",)"
      R"("lang":"de","calc":-2,"key":"Enter","modifiers":["Ctrl","Shift"],"value":"a"}])";
  // An accepted case shows the record written out again after "ok: ", so absent members turn into
  // nulls and the unknown "extra" is dropped. The rejected cases built on kRequired add one bad
  // member to an otherwise good record. The one for start repeats a key, and the error is about
  // the second value, -1. 2147483648 is one more than an i32 can hold.
  const std::vector<Case> cases = {
      {"[{" + kRequired + "}]", "ok: [{" + kRequired + "," + kAbsent + "}]"},
      {"[{" + kRequired + "," + kAbsent + R"(,"extra":1}])", "ok: [{" + kRequired + "," + kAbsent + "}]"},
      {full, "ok: " + full},
      {"[]", "ok: []"},
      // the one-member object form of an enumeration
      {R"([{"varType":{"clavier":null},"raw":"","start":0,"end":0,"row":0,"colStart":0,"colEnd":0,"name":""}])",
       R"(ok: [{"varType":"clavier","raw":"","start":0,"end":0,"row":0,"colStart":0,"colEnd":0,"name":"",)" +
           kAbsent + "}]"},
      {R"([{"varType":"date","raw":"r","start":0,"end":1,"row":0,"colEnd":1,"name":"n"}])",
       prefix + "missing field `colStart`"},
      {R"([{"varType":"radio","raw":"r","start":0,"end":1,"row":0,"colStart":0,"colEnd":1,"name":"n"}])",
       prefix + "unknown variant `radio`, expected one of `text`, `area`, `note`, `check`, `menu`, `date`, "
                "`clavier`, `cursor`, `clipboard`, `snippet`"},
      {R"([{"varType":"Text","raw":"r","start":0,"end":1,"row":0,"colStart":0,"colEnd":1,"name":"n"}])",
       prefix + "unknown variant `Text`, expected one of `text`, `area`, `note`, `check`, `menu`, `date`, "
                "`clavier`, `cursor`, `clipboard`, `snippet`"},
      {"[{" + kRequired + R"(,"start":-1}])", prefix + "invalid value: integer `-1`, expected u64"},
      {"[{" + kRequired + R"(,"width":-1}])", prefix + "invalid value: integer `-1`, expected u32"},
      {"[{" + kRequired + R"(,"calc":2147483648}])", prefix + "invalid value: integer `2147483648`, expected i32"},
      {"[{" + kRequired + R"(,"options":"a"}])", prefix + "invalid type: string \"a\", expected a sequence"},
  };
  for (const auto& c : cases) {
    // Reads the list as the named argument of the named command; both names reappear in prefix.
    EXPECT_EQ(arg_read<std::vector<FillInVariable>>("submit_fillin", "variables", c.in), c.out) << c.in;
  }
}

TEST(FillInRecordsTest, RequestText) {
  // start, row and col_start are not set here, and the expected text has them as 0, so their
  // defaults are tested as well.
  FillInVariable v;
  v.var_type = FillInType::Snippet;
  v.raw = "{{snippet:name=sig}}";
  // The length of raw, counted from start 0: the end is exclusive.
  v.end = 20;
  v.col_end = 20;
  v.name = "sig";
  const FillInRequest request{"0f8fad5b-d9cb-469f-a165-70867728950e", "Hi\n{{snippet:name=sig}}", "text", {v}};
  // The real line break in the content must come out as a backslash and an n, which is how the raw
  // string below spells it.
  EXPECT_EQ(write_json(request),
            R"({"requestId":"0f8fad5b-d9cb-469f-a165-70867728950e","content":"Hi\n{{snippet:name=sig}}","env":"text",)"
            R"("variables":[{"varType":"snippet","raw":"{{snippet:name=sig}}","start":0,"end":20,"row":0,)"
            R"("colStart":0,"colEnd":20,"name":"sig",)" +
                kAbsent + "}]}");
}

}  // namespace
}  // namespace mq::records
