// Snippet and file search over a fixture tree, on every store.
#include "db/search.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "db/support.hpp"
#include "records/command_args.hpp"

namespace mq::db {
namespace {

using namespace testing;

template <class Store>
class SearchTest : public DatabaseTest<Store> {
 protected:
  // root
  //   s_root "Root mail": root.txt
  //   group "Work Stuff": s1 "meeting notes" (notes.md "mtg" Budget, a deleted dead.txt)
  //     group "Deep": s2 "Ünïcode ÄRGER" (script.py, content with ß)
  //   group "Home": s3 "Groceries" (list.txt, and notes.md again), s4 deleted, s5 "Empty" without files
  void SetUp() override {
    this->store(group("group_root_id_local", "Snippets", {"snippet_id_root", "group_id_work", "group_id_home"}),
                group("group_id_work", "Work Stuff", {"snippet_id_1", "group_id_deep"}),
                group("group_id_deep", "Deep", {"snippet_id_2"}),
                group("group_id_home", "Home", {"snippet_id_3", "snippet_id_4", "snippet_id_5"}),
                snippet("snippet_id_root", "Root mail", {"file_id_root"}),
                snippet("snippet_id_1", "meeting notes", {"file_id_notes", "file_id_dead"}),
                snippet("snippet_id_2", "Ünïcode ÄRGER", {"file_id_py"}),
                snippet("snippet_id_3", "Groceries", {"file_id_list", "file_id_notes"}),
                snippet("snippet_id_4", "meeting deleted", {"file_id_gone"}, records::kSnippetDeleted),
                snippet("snippet_id_5", "Empty", {}),
                file("file_id_root", "root.txt", "rt", "root body"),
                file("file_id_notes", "notes.md", "mtg", "Agenda: Budget"),
                file("file_id_dead", "dead.txt", "dd", "meeting dead", records::kFileDeleted),
                file("file_id_py", "script.py", "py1", "print('straße')"),
                file("file_id_list", "list.txt", "gro", "milk eggs"),
                file("file_id_gone", "gone.txt", "gone", "Budget"));
  }

  std::vector<std::string> snippets(std::string_view keyword, const char* filter_json) {
    std::optional<records::SearchFilter> filter;
    if (filter_json) {
      auto read = records::deserialize_search_filter(
          records::CommandArgs(records::Value::parse(std::string(R"({"filter":)") + filter_json + "}")));
      EXPECT_TRUE(read.has_value()) << read.error();
      filter = *read;
    }
    auto found = this->db->search_snippets(keyword, filter);
    EXPECT_TRUE(found.has_value()) << found.error().to_string();
    std::vector<std::string> keys;
    for (const auto& s : *found) keys.push_back(s.key);
    return keys;
  }

  std::vector<std::string> files(std::string_view keyword) {
    auto found = this->db->search_files(keyword);
    EXPECT_TRUE(found.has_value()) << found.error().to_string();
    std::vector<std::string> keys;
    for (const auto& f : *found) keys.push_back(f.key);
    return keys;
  }
};
TYPED_TEST_SUITE(SearchTest, Stores);

using Keys = std::vector<std::string>;

TYPED_TEST(SearchTest, SnippetSearchTable) {
  struct Case {
    std::string_view keyword;
    const char* filter;  // JSON, or nullptr for none
    Keys expected;
  };
  const Keys all = {"snippet_id_root", "snippet_id_1", "snippet_id_2", "snippet_id_3", "snippet_id_5"};
  const Case cases[] = {
      // An empty keyword lists every snippet not deleted, whatever the filter.
      {"", nullptr, all},
      {"", R"({"includeFiles":"zzz","scope":["abbr"]})", all},
      // Case: sensitive without a filter, folded with ignoreCase.
      {"Meeting", nullptr, {}},
      {"meeting", nullptr, {"snippet_id_1"}},
      {"Meeting", R"({"ignoreCase":true})", {"snippet_id_1"}},
      {"MEETING", R"({"ignoreCase":false})", {}},
      // Scope: only the named texts; entries compared exactly; empty means all.
      {"mtg", R"({"scope":["abbr"]})", {"snippet_id_1", "snippet_id_3"}},
      {"meeting", R"({"scope":["abbr"]})", {}},
      {"mtg", R"({"scope":["Abbr"]})", {}},
      {"mtg", R"({"scope":[]})", {"snippet_id_1", "snippet_id_3"}},
      {"Budget", R"({"scope":["content"]})", {"snippet_id_1", "snippet_id_3"}},
      {"Budget", R"({"scope":["description","filename"]})", {}},
      {"notes.md", R"({"scope":["filename"]})", {"snippet_id_1", "snippet_id_3"}},
      // Include and exclude: case-sensitive on live file names only.
      {"o", R"({"includeFiles":".txt"})", {"snippet_id_root", "snippet_id_3"}},
      {"o", R"({"excludeFiles":".txt"})", {"snippet_id_1", "snippet_id_2", "snippet_id_5"}},
      {"e", R"({"includeFiles":"NOTES","ignoreCase":true})", {}},
      {"e", R"({"includeFiles":"notes","excludeFiles":"list"})", {"snippet_id_1"}},
      {"dead", nullptr, {}},  // a deleted file takes no part
      // Group names: only the directly holding group, never the root.
      {"Stuff", nullptr, {"snippet_id_1"}},
      {"Deep", R"({"scope":["groupName"]})", {"snippet_id_2"}},
      {"Snippets", nullptr, {}},
      {"home", R"({"ignoreCase":true})", {"snippet_id_3", "snippet_id_5"}},
      // Text beyond ASCII.
      {"ärger", nullptr, {}},
      {"ärger", R"({"ignoreCase":true})", {"snippet_id_2"}},
      {"ÜNÏCODE", R"({"ignoreCase":true})", {"snippet_id_2"}},
      {"STRAßE", R"({"ignoreCase":true})", {"snippet_id_2"}},
      {"straße", nullptr, {"snippet_id_2"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(this->snippets(c.keyword, c.filter), c.expected)
        << "keyword \"" << c.keyword << "\" filter " << (c.filter ? c.filter : "none");
  }
}

TYPED_TEST(SearchTest, FoundSnippetsCarryTheirLiveFiles) {
  auto found = *this->db->search_snippets("meeting", std::nullopt);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].files, Keys{"file_id_notes"});
}

TYPED_TEST(SearchTest, FileSearchTable) {
  struct Case {
    std::string_view keyword;
    Keys expected;
  };
  const Case cases[] = {
      // Each live file once, at its first place; deleted files and snippets left out.
      {"", {"file_id_root", "file_id_notes", "file_id_py", "file_id_list"}},
      {"BUDGET", {"file_id_notes"}},
      {"STRAßE", {"file_id_py"}},
      {"NOTES.MD", {"file_id_notes"}},
      {"GRO", {"file_id_list"}},
      {"zzz", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(this->files(c.keyword), c.expected) << c.keyword;
}

TYPED_TEST(SearchTest, NoRootNoResults) {
  this->db->set_user_id("gitee");
  base::log::ScopedCapture capture;
  EXPECT_EQ(this->snippets("", nullptr), Keys{});
  EXPECT_EQ(this->files(""), Keys{});
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Warn, "[Search] root_group not found for user_id=gitee"));
}

TYPED_TEST(SearchTest, CollectGroupsInPreOrderWithoutTheRoot) {
  std::vector<records::Group> groups;
  ASSERT_TRUE(this->db->collect_groups("group_root_id_local", groups).has_value());
  Keys keys;
  for (const auto& g : groups) keys.push_back(g.key);
  EXPECT_EQ(keys, (Keys{"group_id_work", "group_id_deep", "group_id_home"}));
  groups.clear();
  ASSERT_TRUE(this->db->collect_groups("group_id_work", groups).has_value());
  EXPECT_EQ(groups.size(), 2u);
  ASSERT_TRUE(this->db->collect_groups("group_id_absent", groups).has_value());
  EXPECT_EQ(groups.size(), 2u);
}

TEST_F(FaultyDatabaseTest, SearchesReturnStoreFailures) {
  faults->fail_get = true;
  EXPECT_EQ(db->search_snippets("x", std::nullopt).error().to_string(), kInjectedText);
  EXPECT_EQ(db->search_files("x").error().to_string(), kInjectedText);
}

}  // namespace
}  // namespace mq::db
