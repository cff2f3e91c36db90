// The raw-key commands as the front end calls them.
#include "commands/library.hpp"

#include <gtest/gtest.h>

#include "db/support.hpp"
#include "support/command_args.hpp"

namespace mq::commands {
namespace {

using records::CommandArgs;

using testing::args;

// Adds nothing to the base fixture; it exists so that the tests run on each store type under a
// suite name of their own.
template <class Store>
class RawKeyCommandsTest : public db::testing::DatabaseTest<Store> {};
TYPED_TEST_SUITE(RawKeyCommandsTest, db::testing::Stores);

TYPED_TEST(RawKeyCommandsTest, GetPutDelete) {
  auto& db = *this->db;
  EXPECT_EQ(*db_get(db, args(R"({"key":"k"})")), "null");
  // The value passes through three forms: escaped in the argument, plain in the store, and escaped
  // again in the reply of db_get. The quotes and the line break would show a step that was left
  // out or done twice. A successful put or delete replies null, the same text as a get of an
  // absent key.
  EXPECT_EQ(*db_put(db, args(R"({"key":"k","value":"a \"quoted\"\ntext"})")), "null");
  EXPECT_EQ(*db_get(db, args(R"({"key":"k"})")), R"("a \"quoted\"\ntext")");
  EXPECT_EQ(this->raw("k"), "a \"quoted\"\ntext");
  EXPECT_EQ(*db_delete(db, args(R"({"key":"k"})")), "null");
  EXPECT_EQ(*db_get(db, args(R"({"key":"k"})")), "null");
  EXPECT_EQ(*db_delete(db, args(R"({"key":"k"})")), "null");  // absent: no error
}

TYPED_TEST(RawKeyCommandsTest, BadArgumentsAreRefusedAndWriteNothing) {
  auto& db = *this->db;
  struct Case {
    const char* json;
    const char* error;
  };
  // The last row has two bad arguments and must name `key`, which fixes the order in which they
  // are checked.
  const Case cases[] = {
      {R"({"key":"k","value":5})", "invalid args `value` for command `db_put`: invalid type: integer `5`, expected a string"},
      {R"({"key":"k","value":{}})", "invalid args `value` for command `db_put`: invalid type: map, expected a string"},
      {R"({"key":"k","value":null})", "invalid args `value` for command `db_put`: invalid type: null, expected a string"},
      {R"({"key":"k"})", "invalid args `value` for command `db_put`: command db_put missing required key value"},
      {R"({"key":1,"value":5})", "invalid args `key` for command `db_put`: invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    auto r = db_put(db, args(c.json));
    ASSERT_FALSE(r.has_value()) << c.json;
    EXPECT_EQ(r.error(), c.error);
  }
  // The first four rows carry a usable key, so a command that wrote before checking the value
  // would leave something under k.
  EXPECT_EQ(this->raw("k"), std::nullopt);
  EXPECT_EQ(db_get(db, args("{}")).error(), "invalid args `key` for command `db_get`: command db_get missing required key key");
  EXPECT_EQ(db_delete(db, CommandArgs::bytes_payload()).error(),
            "invalid args `key` for command `db_delete`: command db_delete expected a value for key key but the IPC "
            "call used a bytes payload");
}

using RawKeyCommandFailureTest = db::testing::FaultyDatabaseTest;

TEST_F(RawKeyCommandFailureTest, StoreFailuresReplyWithTheirText) {
  // The arguments below are valid, so the errors can come only from the store. Each must reach the
  // caller as the store gave it, with no text added.
  faults->fail_insert = true;
  faults->fail_get = true;
  faults->fail_remove = true;
  EXPECT_EQ(db_put(*db, args(R"({"key":"k","value":"v"})")).error(), db::testing::kInjectedText);
  EXPECT_EQ(db_get(*db, args(R"({"key":"k"})")).error(), db::testing::kInjectedText);
  EXPECT_EQ(db_delete(*db, args(R"({"key":"k"})")).error(), db::testing::kInjectedText);
}

}  // namespace
}  // namespace mq::commands
