// The commands that read one record, the root group's two commands, the
// trigger-list commands and the searches, as the front end calls them: their
// argument keys, replies and error texts.
#include <gtest/gtest.h>

#include "commands/library.hpp"
#include "commands/snippet_search.hpp"
#include "commands/triggers.hpp"
#include "db/library_fixture.hpp"
#include "support/command_args.hpp"

namespace mq::commands {
namespace {

using db::testing::kRoot;
using records::CommandArgs;

using testing::args;

using Command = CommandResult (*)(db::Database&, const CommandArgs&);

// One call and what it must reply: `reply` on success, else `error`.
struct Call {
  // Used only in the trace message, to say which row of a table failed.
  const char* name;
  Command command;
  // The arguments as JSON text. An empty string is not the same as "{}": run turns it into a call
  // that carries a bytes payload and no named arguments.
  std::string json;
  std::string reply;
  // Left empty for a call that must succeed, and run picks its branch by that. A row with an error
  // leaves `reply` as "", which is then not compared.
  std::string error = {};
};

// Runs each test below once per store type in the suite's list. The tests spell keys literally in
// their JSON, such as group_id_G for the group "G", so a name changed in SetUp has to be changed
// in those literals too.
template <class Store>
class ReadCommandsTest : public db::testing::LibraryTest<Store> {
 protected:
  // root: group G (prefix ";"): snippet s with files f ("sig", live), d
  // (valid 0) and a missing key; snippet t in the root with file g
  // (no abbreviation); a snippet text with trailing garbage.
  void SetUp() override {
    group_key = this->add_group(kRoot, "G", ";");
    snippet_key = this->add_snippet(group_key, "s");
    file_key = this->add_file(snippet_key, "f", "sig");
    this->add_file(snippet_key, "d", "dead", records::kFileDeleted);
    // Read back after both add_file calls, so the record that is extended and written again is the
    // current one. The extra file key has no record behind it, which lets the tests see that such
    // a link is passed over and does not fail the read.
    records::Snippet s = this->snippet(snippet_key);
    s.files.push_back("file_id_missing");
    s.description = "Meeting notes";
    this->put_record(s);
    const std::string t = this->add_snippet(kRoot, "t");
    this->add_file(t, "g");
    // Stored raw because a record written through the normal path would be well formed. The text
    // is a complete snippet followed by a space and an x, so a parser gets through the whole
    // object before it finds the fault.
    ASSERT_TRUE(this->db->put_raw("snippet_id_broken", records::write_json(s) + " x").has_value());
  }

  // `snippet` as get_snippet gives it: with its live file list.
  std::string live_snippet_json() {
    // The stored record lists f, d and the missing key. The reply must list f alone, so the
    // expected value is the stored record with its file list replaced, and its other fields must
    // come back unchanged.
    records::Snippet s = this->snippet(snippet_key);
    s.files = {file_key};
    return records::write_json(s);
  }

  // Calls run in table order against one database, so a row may depend on the rows above it. A
  // failed ASSERT leaves this function and skips the remaining rows, but the test that called it
  // goes on.
  void run(const std::vector<Call>& calls) {
    for (const Call& c : calls) {
      SCOPED_TRACE(::testing::Message() << c.name << " " << c.json);
      auto result = c.command(*this->db, c.json.empty() ? CommandArgs::bytes_payload() : args(c.json));
      if (c.error.empty()) {
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, c.reply);
      } else {
        ASSERT_FALSE(result.has_value()) << *result;
        EXPECT_EQ(result.error(), c.error);
      }
    }
  }

  std::string group_key, snippet_key, file_key;
};
TYPED_TEST_SUITE(ReadCommandsTest, db::testing::Stores);

TYPED_TEST(ReadCommandsTest, SingleRecordReads) {
  // The whole content of the store is taken before the calls and compared after them, so a read
  // that repairs, creates or touches a record fails the test, even when the read itself ends in an
  // error.
  const auto before = this->dump();
  // An absent key replies null, while a record that does not parse is an error. The expected
  // columns come from the stored text: for a snippet of 100 characters the space is column 101 and
  // the stray x is column 102. A missing field is noticed at the closing brace, so there the
  // column equals the length. get_file still gives the deleted d when asked by key, though
  // get_snippet leaves it out of its list.
  this->run({
      {"get_group", get_group, R"({"key":"group_id_G"})", records::write_json(this->group(this->group_key))},
      {"get_group", get_group, R"({"key":"group_id_gone"})", "null"},
      {"get_root_group", get_root_group, "{}", records::write_json(this->group(kRoot))},
      {"get_snippet", get_snippet, R"({"key":"snippet_id_s"})", this->live_snippet_json()},
      {"get_snippet", get_snippet, R"({"key":"snippet_id_gone"})", "null"},
      {"get_snippet", get_snippet, R"({"key":"snippet_id_broken"})", "",
       "Serialization error: trailing characters at line 1 column " +
           std::to_string(records::write_json(this->snippet(this->snippet_key)).size() + 2)},
      {"get_file", get_file, R"({"key":"file_id_f"})", records::write_json(this->file(this->file_key))},
      {"get_file", get_file, R"({"key":"file_id_d"})", records::write_json(this->file("file_id_d"))},
      {"get_file", get_file, R"({"key":"file_id_gone"})", "null"},
      // A record read as another type does not read.
      {"get_file", get_file, R"({"key":"group_id_G"})", "",
       "Serialization error: missing field `filename` at line 1 column " +
           std::to_string(records::write_json(this->group(this->group_key)).size())},
      {"get_group", get_group, "{}", "",
       "invalid args `key` for command `get_group`: command get_group missing required key key"},
      {"get_snippet", get_snippet, R"({"key":1})", "",
       "invalid args `key` for command `get_snippet`: invalid type: integer `1`, expected a string"},
      {"get_file", get_file, "", "",
       "invalid args `key` for command `get_file`: command get_file expected a value for key key but the IPC call "
       "used a bytes payload"},
  });
  EXPECT_EQ(this->dump(), before);
}

TYPED_TEST(ReadCommandsTest, RootGroupPerAccount) {
  // An existing root is neither changed nor announced.
  records::Group renamed = this->group(kRoot);
  // A changed title makes an overwrite visible: had create_root_group written a fresh root, "Mine"
  // would be lost.
  renamed.title = "Mine";
  this->put_record(renamed);
  // Taken after the write above, so the final comparison covers just what the commands do.
  const db::testing::Notices before = this->notices();
  this->run({{"create_root_group", create_root_group, "{}", R"("group_root_id_local")"}});
  EXPECT_EQ(this->group(kRoot).title, "Mine");

  // Roots are kept per account, with the account id at the end of the key. The rows that follow
  // need their order: null before the root is made, then its key, then the new record.
  this->db->set_user_id("gitee");
  this->run({
      {"get_root_group", get_root_group, "{}", "null"},
      {"create_root_group", create_root_group, "{}", R"("group_root_id_gitee")"},
      {"get_root_group", get_root_group, "{}", records::write_json(db::new_root_group("gitee"))},
  });
  // Covers both create calls, so making a root that did not exist sends no notice either.
  EXPECT_EQ(this->notices_since(before), (db::testing::Notices{0, 0}));
}

TYPED_TEST(ReadCommandsTest, TriggerListCommands) {
  // File f is the sole entry: d is deleted, the third key has no record and g has no abbreviation.
  // abbrPrefix is the group's prefix followed by the abbreviation, here ";" and "sig" giving
  // ";sig".
  const std::string entry =
      R"({"key":"file_id_f","superKey":"snippet_id_s","filename":"f.txt","type":null,"language":null,"size":null,)"
      R"("content":"content of f","env":"plain","abbr":"sig","abbrMatch":null,"valid":1,"groupKey":"group_id_G",)"
      R"("prefix":";","expandIn":{"type":"*","value":[]},"expandWhen":null,"abbrPrefix":";sig"})";
  // get_triggers gives the list as last built and does not build one itself, so it replies []
  // until reset_triggers has run. The snippet with trailing garbage from SetUp does not stop the
  // rebuild.
  this->run({
      {"get_triggers", get_triggers, "{}", "[]"},  // nothing built yet
      {"reset_triggers", reset_triggers, "{}", "[" + entry + "]"},
      {"get_triggers", get_triggers, "{}", "[" + entry + "]"},
  });

  // A rebuild that fails keeps the list in force.
  ASSERT_TRUE(this->db->put_raw(this->snippet_key, "{").has_value());
  // Snippet s now holds a lone "{", which the rebuild has to read. The text ends after one
  // character, hence column 1 in the error.
  auto failed = reset_triggers(*this->db, args("{}"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Serialization error: EOF while parsing an object at line 1 column 1");
  this->run({{"get_triggers", get_triggers, "{}", "[" + entry + "]"}});

  // No root for the account: empty, no error.
  this->db->set_user_id("github");
  // The reset succeeds and replaces the earlier entry with an empty list, unlike the failed
  // rebuild above, which left it in place.
  this->run({
      {"reset_triggers", reset_triggers, "{}", "[]"},
      {"get_triggers", get_triggers, "{}", "[]"},
  });
}

TYPED_TEST(ReadCommandsTest, SearchCommands) {
  const std::string s = "[" + this->live_snippet_json() + "]";
  const std::string f = "[" + records::write_json(this->file(this->file_key)) + "]";
  // Snippet s comes before t in the replies. The stored record of t can be used as it is, because
  // its one file is live, whereas s needs its file list reduced first.
  const std::string all =
      "[" + this->live_snippet_json() + "," + records::write_json(this->snippet("snippet_id_t")) + "]";
  // The deleted d is not found by a file search, although get_file still returns it by key.
  const std::string all_files =
      "[" + records::write_json(this->file(this->file_key)) + "," + records::write_json(this->file("file_id_g")) + "]";
  // A missing filter and a null one behave alike. Without a filter, search_snippets heeds case but
  // search_files does not: "CONTENT OF F" finds "content of f". In the excludeFiles row the
  // keyword "t" also occurs in the description of s, "Meeting notes", so it is the file name f.txt
  // that keeps s out. A filter field of the wrong type refuses the call and is not ignored.
  this->run({
      {"search_snippets", search_snippets, R"({"keyword":""})", all},
      {"search_snippets", search_snippets, R"({"keyword":"","filter":null})", all},
      {"search_snippets", search_snippets, R"({"keyword":"meeting"})", "[]"},  // case-sensitive without a filter
      {"search_snippets", search_snippets, R"({"keyword":"meeting","filter":{"ignoreCase":true}})", s},
      {"search_snippets", search_snippets, R"({"keyword":"sig","filter":{"scope":["abbr"]}})", s},
      {"search_snippets", search_snippets, R"({"keyword":"G","filter":{"scope":["groupName"]}})", s},
      {"search_snippets", search_snippets, R"({"keyword":"t","filter":{"excludeFiles":"f.txt"}})",
       "[" + records::write_json(this->snippet("snippet_id_t")) + "]"},
      {"search_files", search_files, R"({"keyword":"CONTENT OF F"})", f},
      {"search_files", search_files, R"({"keyword":""})", all_files},
      {"search_snippets", search_snippets, R"({"keyword":"x","filter":{"ignoreCase":"yes"}})", "",
       "invalid args `filter` for command `search_snippets`: invalid type: string \"yes\", expected a boolean"},
      {"search_snippets", search_snippets, R"({"keyword":"x","filter":{"scope":"abbr"}})", "",
       "invalid args `filter` for command `search_snippets`: invalid type: string \"abbr\", expected a sequence"},
      {"search_snippets", search_snippets, R"({"filter":{}})", "",
       "invalid args `keyword` for command `search_snippets`: command search_snippets missing required key keyword"},
      {"search_files", search_files, R"({"keyword":null})", "",
       "invalid args `keyword` for command `search_files`: invalid type: null, expected a string"},
  });
  // This account has no root group in this test, and both searches answer an empty list without an
  // error.
  this->db->set_user_id("gitee");
  this->run({
      {"search_snippets", search_snippets, R"({"keyword":""})", "[]"},
      {"search_files", search_files, R"({"keyword":""})", "[]"},
  });
}

}  // namespace
}  // namespace mq::commands
