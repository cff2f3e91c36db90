// The recognition service's reply and the recognition commands' result.
#include "records/ocr.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "reading.hpp"

namespace mq::records {
namespace {

using reading::Case;
using reading::text_read;

TEST(OcrRecordsTest, ServiceReply) {
  const std::vector<Case> cases = {
      // structured_data is required but may be null; any value passes unchanged
      {R"({"text":"a","structured_data":null,"confidence":1})",
       R"(ok: {"text":"a","structured_data":null,"confidence":1.0})"},
      {R"({"confidence":0.25,"structured_data":{"z":[1,-2,1.5e300,"\u00e9"],"a":{}},"text":"b","other":1})",
       R"(ok: {"text":"b","structured_data":{"a":{},"z":[1,-2,1.5e300,"é"]},"confidence":0.25})"},
      {R"({"text":"a","confidence":1})", "missing field `structured_data` at line 1 column 27"},
      {R"({"text":"a","structured_data":1})", "missing field `confidence` at line 1 column 32"},
      {R"({"text":"a","structured_data":1,"confidence":"high"})",
       "invalid type: string \"high\", expected f64 at line 1 column 46"},
      {R"({"text":"a","structured_data":1,"confidence":null})",
       "invalid type: null, expected f64 at line 1 column 46"},
  };
  // The input is added to the message because the loop would otherwise not tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(text_read<OcrResponse>(c.in), c.out) << c.in;
}

TEST(OcrRecordsTest, ResultText) {
  // The details are a text that happens to hold JSON. They are written as a string, with each
  // inner quote escaped, not as a nested array.
  const std::string details = R"([{"text":"Hello","score":0.98,"box":[[0,0],[10,0],[10,5],[0,5]]}])";
  EXPECT_EQ(write_json(OcrResult{"Hello\nWorld", details, 0.5}),
            R"({"text":"Hello\nWorld","details":"[{\"text\":\"Hello\",\"score\":0.98,\"box\":)"
            R"([[0,0],[10,0],[10,5],[0,5]]}]","confidence":0.5})");
  EXPECT_EQ(write_json(OcrResult{"", "[]", std::nullopt}), R"({"text":"","details":"[]","confidence":null})");
  // JSON has no infinity, so it is written as null and looks the same as an absent confidence.
  EXPECT_EQ(write_json(OcrResult{"", "[]", std::numeric_limits<double>::infinity()}),
            R"({"text":"","details":"[]","confidence":null})");
}

}  // namespace
}  // namespace mq::records
