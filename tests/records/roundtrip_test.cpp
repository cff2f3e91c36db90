// Property: any record written by either writer, or turned into a generic
// value, reads back equal through both readers.
#include <gtest/gtest.h>

#include "generators.hpp"

namespace mq::records {
namespace {

using fixtures::Generator;

// The fatal assertions return from this function only, which is why it returns void and why the
// caller has to check for failures itself.
template <class R>
void expect_round_trips(const R& r) {
  const std::string compact = write_json(r);
  auto from_compact = read_json<R>(compact);
  ASSERT_TRUE(from_compact) << from_compact.error().to_string() << "\n" << compact;
  EXPECT_EQ(*from_compact, r) << compact;
  // Equality of records would not notice a change in member order or number format; comparing the
  // text does.
  EXPECT_EQ(write_json(*from_compact), compact);  // byte-exact

  auto from_pretty = read_json<R>(write_pretty_json(r));
  ASSERT_TRUE(from_pretty) << from_pretty.error().to_string();
  EXPECT_EQ(*from_pretty, r);

  // The generic value is checked twice: read straight back into a record, and written and parsed
  // again as a generic value.
  const Value v = to_value(r);
  auto from_v = from_value<R>(v);
  ASSERT_TRUE(from_v) << from_v.error().to_string();
  EXPECT_EQ(*from_v, r) << write_json(v);
  auto reparsed = read_json<Value>(write_json(v));
  ASSERT_TRUE(reparsed);
  EXPECT_EQ(*reparsed, v);
}

TEST(RoundTripTest, GeneratedRecords) {
  // The seed is a constant, so it is the same for every run.
  Generator gen(20240501);
  for (int i = 0; i < 1500; ++i) {
    // Adds the round number to each failure message raised inside the helper.
    SCOPED_TRACE(i);
    expect_round_trips(gen.settings());
    expect_round_trips(gen.item());
    expect_round_trips(gen.stats());
    expect_round_trips(gen.group());
    expect_round_trips(gen.snippet());
    expect_round_trips(gen.file());
    expect_round_trips(gen.trigger_entry());
    expect_round_trips(gen.config());
    expect_round_trips(gen.clipboard_item());
    expect_round_trips(gen.clipboard_config());
    expect_round_trips(gen.capture_config());
    expect_round_trips(gen.background());
    expect_round_trips(gen.monitor());
    expect_round_trips(gen.recording());
    expect_round_trips(gen.sync_log());
    expect_round_trips(gen.webdav_result());
    expect_round_trips(gen.fillin_variable());
    expect_round_trips(gen.ocr_response());
    expect_round_trips(gen.raw_stats());
    expect_round_trips(gen.app_cache());
    expect_round_trips(gen.gist());
    // Ends the test after the first round with a failure. The other records of that round are
    // still checked, but later rounds would only flood the output.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace mq::records
