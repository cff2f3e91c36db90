// The group, snippet and file commands as the front end calls them: their
// argument keys and texts, and their JSON replies. What the operations do is
// tested with the store layer.
#include <gtest/gtest.h>

#include "commands/files.hpp"
#include "commands/groups.hpp"
#include "commands/snippets.hpp"
#include "db/library_fixture.hpp"
#include "support/command_args.hpp"

namespace mq::commands {
namespace {

using db::testing::kRoot;
using records::CommandArgs;
using records::Value;

using testing::args;

// Adds nothing to the store fixture. The separate name gives these tests a suite of their own, run
// once for each store type.
template <class Store>
class LibraryCommandsTest : public db::testing::LibraryTest<Store> {};
TYPED_TEST_SUITE(LibraryCommandsTest, db::testing::Stores);

// Walks one library from creating a group to deleting all data. The steps build on each other: the
// snippet goes into the group made first, and the file calls use the key from the snippet's reply.
TYPED_TEST(LibraryCommandsTest, RepliesAreTheRecordsAsJsonOrNull) {
  auto& db = *this->db;
  auto created = create_group(db, args(R"({"title":"Work","superKey":")" + kRoot + R"("})"));
  ASSERT_TRUE(created.has_value()) << created.error();
  // The new key is generated, so it is taken from the reply. The reply is then compared with the
  // record as stored.
  const auto group = records::read_json<records::Group>(*created).value();
  EXPECT_EQ(*created, records::write_json(this->group(group.key)));

  // An update of a group that does not exist is no error: there is no record to return, so the
  // reply is null. Moving an unknown group or copying an unknown snippet below answers the same.
  EXPECT_EQ(*update_group_prefix(db, args(R"({"key":"group_id_gone","prefix":";"})")), "null");
  auto updated = update_group_expand_in(db, args(R"({"key":")" + group.key + R"(","expandIn":{"type":"-","value":["a"]}})"));
  EXPECT_EQ(*updated, records::write_json(this->group(group.key)));
  // The parentheses keep the macro from splitting its argument at the comma inside the braces.
  EXPECT_EQ(this->group(group.key).expand_in, (records::ExpandIn{"-", {"a"}}));
  updated = update_group_sync_enabled(db, args(R"({"key":")" + group.key + R"(","syncEnabled":false})"));
  EXPECT_EQ(*updated, records::write_json(this->group(group.key)));
  EXPECT_FALSE(this->group(group.key).sync_enabled);
  EXPECT_EQ(*reorder_group_children(db, args(R"({"groupKey":")" + kRoot + R"(","childrenKeys":[]})")), "null");
  EXPECT_EQ(*move_group(db, args(R"({"key":"group_id_gone","targetGroupKey":")" + kRoot + R"("})")), "null");

  // The snippet travels as a JSON text inside a JSON argument. Writing it through `Value` adds the
  // quotes and escapes; pasted in directly it would be an object, which the command refuses.
  const std::string raw = R"({"public":false,"description":"d","files":[{"filename":"a","content":"c","env":"plain","abbr":"x"}]})";
  auto snippet = create_snippet(db, args(R"({"rawSnippet":)" + records::write_json(Value(raw)) + R"(,"groupId":")" +
                                         group.key + R"("})"));
  ASSERT_TRUE(snippet.has_value()) << snippet.error();
  const auto s = records::read_json<records::Snippet>(*snippet).value();
  EXPECT_EQ(*get_snippets(db, args("{}")), "[" + *snippet + "]");
  EXPECT_EQ(*copy_snippet(db, args(R"({"key":"snippet_id_gone"})")), "null");
  // Unknown keys are skipped, so two requested keys give a list of one file.
  EXPECT_EQ(*get_files_by_snippet(db, args(R"({"fileKeys":[")" + s.files[0] + R"(","file_id_gone"]})")),
            "[" + records::write_json(this->file(s.files[0])) + "]");
  EXPECT_EQ(*delete_file_from_snippet(db, args(R"({"snippetKey":")" + s.key + R"(","fileKey":")" + s.files[0] +
                                                 R"("})")),
            "null");
  EXPECT_FALSE(this->exists(s.key));  // its last file went, so it went too
  EXPECT_EQ(*get_files(db, args("{}")), "[]");
  EXPECT_EQ(*delete_all_data(db, args("{}")), "null");
  // Deleting everything leaves a usable library: the root group of the "local" account is there,
  // equal to a new one.
  EXPECT_EQ(*get_groups(db, args("{}")), "[" + records::write_json(db::new_root_group("local")) + "]");
}

// Covers the ways an argument can be wrong: null, absent, of another type, a wrong element within
// a list, or a field missing within an object. The texts name the JSON key, not the field of the
// record.
TYPED_TEST(LibraryCommandsTest, ArgumentsAreReadByTheValueReadersRules) {
  auto& db = *this->db;
  using Command = CommandResult (*)(db::Database&, const CommandArgs&);
  struct Case {
    Command command;
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {update_group_expand_when, R"({"key":"k","expandWhen":null})",
       "invalid args `expandWhen` for command `update_group_expand_when`: invalid type: null, expected a string"},
      {move_group, R"({"key":"k"})",
       "invalid args `targetGroupKey` for command `move_group`: command move_group missing required key "
       "targetGroupKey"},
      {reorder_group_children, R"({"groupKey":"k","childrenKeys":["a",1]})",
       "invalid args `childrenKeys` for command `reorder_group_children`: invalid type: integer `1`, expected a "
       "string"},
      {update_group_expand_in, R"({"key":"k","expandIn":{"type":"*"}})",
       "invalid args `expandIn` for command `update_group_expand_in`: missing field `value`"},
      {create_snippet, R"({"rawSnippet":{},"groupId":"g"})",
       "invalid args `rawSnippet` for command `create_snippet`: invalid type: map, expected a string"},
      {create_file, R"({"snippetKey":"s","file":{"filename":"f"}})",
       "invalid args `file` for command `create_file`: missing field `content`"},
      {update_file, R"({"key":"k"})",
       "invalid args `file` for command `update_file`: command update_file missing required key file"},
      {get_files_by_snippet, R"({"fileKeys":"file_id_a"})",
       "invalid args `fileKeys` for command `get_files_by_snippet`: invalid type: string \"file_id_a\", expected a "
       "sequence"},
  };
  // A full dump before and after shows that a refused command wrote nothing, even where the keys
  // in the arguments match no record.
  const auto before = this->dump();
  for (const Case& c : cases) {
    auto result = c.command(db, args(c.json));
    ASSERT_FALSE(result.has_value()) << c.json;
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(this->dump(), before);
}

// An operation's own failure is passed on with its category in front, without the "invalid args"
// wording used for bad arguments.
TYPED_TEST(LibraryCommandsTest, OperationFailuresReplyWithTheirText) {
  auto& db = *this->db;
  EXPECT_EQ(delete_group(db, args(R"({"key":")" + kRoot + R"("})")).error(),
            "Invalid operation: Cannot delete root group");
  const std::string s = this->add_snippet(kRoot, "s");
  // The snippet exists, so the unknown target is what fails. In the next call both keys are
  // unknown and the reply is null: a missing snippet settles the matter before the target counts.
  EXPECT_EQ(move_snippet(db, args(R"({"key":")" + s + R"(","targetGroupKey":"group_id_x"})")).error(),
            "Not found: Target group not found: group_id_x");
  EXPECT_EQ(*move_snippet(db, args(R"({"key":"snippet_id_x","targetGroupKey":"group_id_x"})")), "null");
}

}  // namespace
}  // namespace mq::commands
