// The library's group record, as the kit's proof on a real record.
#include "records/library.hpp"

#include <gtest/gtest.h>

namespace mq::records {
namespace {

const std::string kGroup =
    R"({"key":"group_id_1","superKey":"group_root_id_local","title":"Mail","isLeaf":false,)"
    R"("children":["snippet_id_2","group_id_3"],"description":"","prefix":";","expandIn":{"type":"-","value":["x.exe"]},)"
    R"("expandWhen":null,"syncEnabled":false})";

TEST(GroupRecordTest, StoredTextRoundTrips) {
  const Group g = *read_json<Group>(kGroup);
  EXPECT_EQ(g.children.size(), 2u);
  EXPECT_EQ(g.expand_in, (ExpandIn{"-", {"x.exe"}}));
  EXPECT_FALSE(g.sync_enabled);
  EXPECT_EQ(write_json(g), kGroup);
  // The same members in another order, with unknown ones, write back alike.
  EXPECT_EQ(write_json(*read_json<Group>(
                R"({"syncEnabled":false,"expandIn":{"value":["x.exe"],"type":"-"},"zzz":[{}],"prefix":";",)"
                R"("description":"","children":["snippet_id_2","group_id_3"],"isLeaf":false,"title":"Mail",)"
                R"("superKey":"group_root_id_local","key":"group_id_1"})")),
            kGroup);
}

TEST(GroupRecordTest, ReadingRules) {
  std::string without_sync = kGroup;
  without_sync.replace(without_sync.find(R"(,"syncEnabled":false)"), 20, "");
  EXPECT_TRUE(read_json<Group>(without_sync)->sync_enabled);

  std::string null_sync = kGroup;
  null_sync.replace(null_sync.find("false}"), 5, "null");
  EXPECT_EQ(read_json<Group>(null_sync).error().message(), "invalid type: null, expected a boolean");

  std::string without_when = kGroup;
  without_when.replace(without_when.find(R"("expandWhen":null,)"), 18, "");
  EXPECT_EQ(write_json(*read_json<Group>(without_when)), kGroup);

  EXPECT_EQ(read_json<Group>(R"({"key":"k","superKey":"s","title":"t","isLeaf":true,"children":[],)"
                             R"("description":"d","prefix":""})")
                .error()
                .to_string(),
            "missing field `expandIn` at line 1 column 96");
  EXPECT_EQ(read_json<ExpandIn>(R"({"type":"*"})").error().to_string(), "missing field `value` at line 1 column 12");
  EXPECT_EQ(read_json<Group>("[1]").error().to_string(),
            "invalid type: integer `1`, expected a string at line 1 column 2");
  EXPECT_EQ(read_json<Group>(R"(["k","s","t",true,[],"d","",["*",[]]])").error().to_string(),
            "invalid length 8, expected struct Group with 10 elements at line 1 column 37");
}

TEST(GroupRecordTest, ValueFormsForTheBackup) {
  const Group g = *read_json<Group>(kGroup);
  const Value v = to_value(g);
  EXPECT_EQ(write_json(v),
            R"({"children":["snippet_id_2","group_id_3"],"description":"","expandIn":{"type":"-","value":["x.exe"]},)"
            R"("expandWhen":null,"isLeaf":false,"key":"group_id_1","prefix":";","superKey":"group_root_id_local",)"
            R"("syncEnabled":false,"title":"Mail"})");
  EXPECT_EQ(*from_value<Group>(v), g);
  EXPECT_EQ(*from_value<Group>(*read_json<Value>(R"(["k","s","t",true,[],"d","",["*",[]],null])")),
            (Group{"k", "s", "t", true, {}, "d", "", ExpandIn{"*", {}}, std::nullopt, true}));
}

}  // namespace
}  // namespace mq::records
