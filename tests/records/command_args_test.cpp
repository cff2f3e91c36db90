/*
 * Checks how one named argument is read out of a command's JSON payload into a C++ type. Each test
 * parses a small object once, then asks for members of it and compares either the value or the
 * whole error text. The error texts are compared word for word, so a change of wording in the
 * reader shows up here.
 */
#include "records/command_args.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace mq::records {
namespace {

// Dereferences the parse result unchecked, so the text has to be valid JSON.
CommandArgs args(std::string_view text) { return CommandArgs(*read_json<Value>(text)); }

TEST(CommandArgsTest, RequiredArguments) {
  const auto a = args(R"({"key":"k","n":5,"nothing":null,"runtime":{"id":"x"}})");
  EXPECT_EQ(*arg<std::string>(a, "get_group", "key"), "k");
  // A key that is absent and a key holding null fail differently: the first is a missing key, the
  // second a type mismatch.
  EXPECT_EQ(arg<std::string>(a, "get_group", "groupKey").error(),
            "invalid args `groupKey` for command `get_group`: command get_group missing required key groupKey");
  EXPECT_EQ(arg<std::string>(a, "get_group", "nothing").error(),
            "invalid args `nothing` for command `get_group`: invalid type: null, expected a string");
  EXPECT_EQ(arg<std::uint32_t>(a, "set_daily_goal", "key").error(),
            "invalid args `key` for command `set_daily_goal`: invalid type: string \"k\", expected u32");
  EXPECT_EQ(arg<fixtures::Runtime>(a, "test_custom_runtime", "runtime").error(),
            "invalid args `runtime` for command `test_custom_runtime`: missing field `args`");
  EXPECT_EQ(arg<std::string>(CommandArgs::bytes_payload(), "get_group", "key").error(),
            "invalid args `key` for command `get_group`: command get_group expected a value for key key but the IPC "
            "call used a bytes payload");
}

TEST(CommandArgsTest, OptionalArguments) {
  const auto a = args(R"({"filter":null,"limit":3})");
  // The outer star unwraps the result, leaving an optional: null and an absent key both succeed
  // with nullopt.
  EXPECT_EQ(*optional_arg<std::string>(a, "search_snippets", "filter"), std::nullopt);
  EXPECT_EQ(*optional_arg<std::string>(a, "search_snippets", "query"), std::nullopt);
  EXPECT_EQ(*optional_arg<std::uint32_t>(a, "search_snippets", "limit"), 3u);
  EXPECT_EQ(optional_arg<bool>(a, "search_snippets", "limit").error(),
            "invalid args `limit` for command `search_snippets`: invalid type: integer `3`, expected a boolean");
  // Only the failure counts here, not its text.
  EXPECT_FALSE(optional_arg<bool>(CommandArgs::bytes_payload(), "c", "k"));
}

}  // namespace
}  // namespace mq::records
