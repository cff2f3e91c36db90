// The import of one pulled gist: descriptions, group chains, which side
// wins, what an overwrite keeps, and the gists it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "records/kit.hpp"
#include "sync/gist_import.hpp"
#include "sync/machine.hpp"

namespace mq::sync {
namespace {

using testing::Machine;

// The default time is the same instant as the default in synced(), written with Z instead of
// +00:00. Size is 7 whatever the content, so a test can tell that the stated size is stored, not a
// measured one.
Gist gist_of(std::string id, std::string description, std::map<std::string, std::string> files,
             std::optional<std::string> updated_at = "2024-05-01T10:00:00Z") {
  Gist gist{.id = std::move(id), .description = std::move(description), .files = {},
            .html_url = "https://gist.example/x", .is_public = true, .updated_at = std::move(updated_at)};
  for (auto& [name, content] : files) {
    gist.files.emplace(name, GistFile{.type = "text/plain", .raw_url = std::nullopt, .size = 7, .content = content});
  }
  return gist;
}

// The result is true when a new snippet was made and false when the gist's id matched a stored
// one, whether that was overwritten or kept. A refused gist gives an error.
SyncResult<bool> import_into(Machine& m, Gist gist) {
  return gist::sync_gist_to_local(m.db(), std::move(gist), m.root());
}
// Writes the record's JSON straight to its key, so flags and times land exactly as given. A failed
// assertion here returns from this helper alone; the calling test carries on.
template <class R>
void put(Machine& m, const R& record) {
  ASSERT_TRUE(m.db().put_raw(record.key, records::write_json(record)).has_value());
}

// A synced snippet of gist "g" with files {name: content} (env "plain",
// language "rust", abbrMatch "word").
std::string synced(Machine& m, const std::map<std::string, std::string>& files,
                   std::int32_t flag = records::kSnippetSynced, std::string updated_at = "2024-05-01T10:00:00+00:00") {
  // add_snippet makes the records, which are then read back, altered and stored again, so their
  // keys and links stay those the database gave them.
  const std::string key = m.add_snippet(m.root(), "local", files);
  records::Snippet s = m.snippet(key);
  for (const std::string& file_key : s.files) {
    records::File f = m.db().get_file(file_key).value().value();
    f.language = "rust";
    f.abbr_match = "word";
    put(m, f);
  }
  // Ties the snippet to gists imported under the id "g". The creation time and is_public = false
  // differ from what an imported gist would bring, which lets a test see that an overwrite keeps
  // them.
  s.gid = "g";
  s.flag = flag;
  s.updated_at = std::move(updated_at);
  s.created_at = "2020-01-01T00:00:00+00:00";
  s.is_public = false;
  put(m, s);
  return key;
}

// The tests built on this fixture share its machine within one test. The members hide the free
// functions of the same name, hence the sync:: qualifier inside them and in tests that need the
// longer form.
class ImportTest : public ::testing::Test {
 protected:
  SyncResult<bool> import(Gist gist) { return import_into(machine, std::move(gist)); }
  std::string synced(const std::map<std::string, std::string>& files) { return sync::synced(machine, files); }
  void put(const records::Snippet& s) { sync::put(machine, s); }

  Machine machine{"github", "t"};
};

TEST_F(ImportTest, DescriptionsGiveThePlainTextTheGroupPathAndEachFilesSettings) {
  struct Case {
    std::string description;
    std::string plain;  // or the error's beginning
    std::string path;
    std::string env;
    bool fails = false;
  };
  // Without a separator the whole text is the description; otherwise the last |-| splits it from
  // the JSON. Empty parts of a tag are dropped, so //X//Y/ gives X/Y. An empty tag means no group,
  // but a missing tag field is an error.
  const std::vector<Case> cases = {
      {"plain text", "plain text", "", ""},
      {R"(d|-|{"files":{},"tag":""})", "d", "", ""},
      {R"(d|-|{"files":{"f":{"env":"sh","abbr":";f"}},"tag":"//X//Y/"})", "d", "X/Y", "sh"},
      // The description itself holds the separator.
      {R"(a|-|b|-|{"files":{"f":{"env":"py","abbr":";f"}},"tag":"X"})", "a|-|b", "X", "py"},
      {"d|-|not json", "JSON error: ", "", "", true},
      {R"(d|-|{"files":{}})", "JSON error: missing field `tag`", "", "", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The rows share one machine, so each needs a fresh id; a repeated one would match the earlier
    // snippet and report false instead of true.
    const std::string id = "id" + std::to_string(n++);
    auto created = import(gist_of(id, c.description, {{"f", "body"}}));
    if (c.fails) {
      ASSERT_FALSE(created.has_value()) << c.description;
      EXPECT_THAT(created.error().to_string(), ::testing::StartsWith(c.plain)) << c.description;
      // A gist with bad settings must be refused before a snippet is stored for it.
      EXPECT_FALSE(machine.snippet_with_gid(id).has_value());
      continue;
    }
    ASSERT_TRUE(created.has_value() && *created) << c.description;
    const records::Snippet s = machine.snippet_with_gid(id).value();
    EXPECT_EQ(s.description, c.plain);
    EXPECT_EQ(machine.path_of(s.key), c.path);
    EXPECT_EQ(machine.files(s.key).at("f").env, c.env);
    EXPECT_EQ(s.flag, records::kSnippetSynced);
    EXPECT_TRUE(s.is_public);
    EXPECT_EQ(s.raw_url, "https://gist.example/x");
  }
}

TEST_F(ImportTest, TagsReuseGroupsByExactTitleAndMakeOnlyWhatIsMissing) {
  // X exists beforehand, so the first import adds just Y beneath it and the second reuses both.
  // The third asks for x, which differs in case, and gets a chain of its own.
  const std::string x = machine.add_group(machine.root(), "X");
  const std::string enc = R"({"files":{},"tag":"X/Y"})";
  ASSERT_TRUE(import(gist_of("a", "a|-|" + enc, {{"f", "1"}})).has_value());
  ASSERT_TRUE(import(gist_of("b", "b|-|" + enc, {{"f", "1"}})).has_value());
  ASSERT_TRUE(import(gist_of("c", R"(c|-|{"files":{},"tag":"x/Y"})", {{"f", "1"}})).has_value());
  const records::Group root = machine.db().get_group(machine.root()).value().value();
  const records::Group group_x = machine.db().get_group(x).value().value();
  // A group's children hold keys of groups and snippets alike, so the prefix picks out the groups.
  EXPECT_EQ(std::count_if(root.children.begin(), root.children.end(),
                          [](const std::string& k) { return k.starts_with("group_id_"); }),
            2);  // X, and x for the other case
  // The two snippets sit in Y, which leaves Y as the sole child of X.
  EXPECT_EQ(group_x.children.size(), 1u);
  EXPECT_EQ(machine.snippet_with_gid("a")->super_key, machine.snippet_with_gid("b")->super_key);
  EXPECT_EQ(machine.path_of(machine.snippet_with_gid("c")->key), "x/Y");
}

TEST_F(ImportTest, ALocalEditWinsOnlyUntilTheGistIsStrictlyNewer) {
  struct Case {
    std::int32_t flag;
    std::string local_time;
    std::optional<std::string> cloud_time;
    bool overwritten;
  };
  // Times matter just for a changed snippet. A synced one is overwritten even when dated 2030, and
  // a new or deleted one is kept even when dated 2000. For a changed one, half a second later
  // still wins, but an unreadable local time or a missing cloud time lets the gist win.
  const std::vector<Case> cases = {
      {records::kSnippetChanged, "2024-05-01T10:00:00+00:00", "2024-05-01T10:00:00Z", false},  // a tie keeps local
      {records::kSnippetChanged, "2024-05-01T10:00:00.5+00:00", "2024-05-01T10:00:00Z", false},
      {records::kSnippetChanged, "2024-05-01T09:59:59+00:00", "2024-05-01T10:00:00Z", true},
      {records::kSnippetChanged, "yesterday", "2024-05-01T10:00:00Z", true},
      {records::kSnippetChanged, "2024-05-01T10:00:00+00:00", std::nullopt, true},
      {records::kSnippetSynced, "2030-01-01T00:00:00+00:00", "2024-05-01T10:00:00Z", true},
      {records::kSnippetNew, "2000-01-01T00:00:00+00:00", "2024-05-01T10:00:00Z", false},
      {records::kSnippetDeleted, "2000-01-01T00:00:00+00:00", "2024-05-01T10:00:00Z", false},
  };
  for (const Case& c : cases) {
    // A separate machine for each row, since the rows all import the same gist id and must not see
    // each other's snippet.
    Machine m{"github", "t"};
    const std::string key = sync::synced(m, {{"f", "local"}}, c.flag, c.local_time);
    auto created = import_into(m, gist_of("g", "cloud", {{"f", "cloud"}}, c.cloud_time));
    ASSERT_TRUE(created.has_value());
    // False even where the gist was ignored: the value tells that no snippet was created, not
    // whether anything was overwritten.
    EXPECT_FALSE(*created);
    EXPECT_EQ(m.contents(key).at("f"), c.overwritten ? "cloud" : "local") << c.flag << " " << c.local_time;
    EXPECT_EQ(m.snippet(key).flag, c.overwritten ? records::kSnippetSynced : c.flag);
  }
}

TEST_F(ImportTest, AnOverwriteKeepsTheSnippetsPlaceAndEachFilesLocalSettings) {
  const std::string other = machine.add_group(machine.root(), "Other");
  const std::string key = synced({{"same", "old"}, {"dropped", "x"}});
  const records::Snippet before = machine.snippet(key);
  // Noted before the import, to show later that the file was rewritten under its own key rather
  // than replaced by a new record.
  const std::string same_key = machine.file_named(key, "same")->key;
  ASSERT_EQ(before.files.size(), 2u);

  // One file is on both sides, "dropped" is just local and "added" is just in the gist, which
  // covers update, removal and addition in one import.
  auto created = import(gist_of(
      "g", R"(new text|-|{"files":{"same":{"env":"sh","abbr":";s"},"added":{"env":"py","abbr":""}},"tag":"Other"})",
      {{"same", "new"}, {"added", "a"}}));
  ASSERT_TRUE(created.has_value());
  EXPECT_FALSE(*created);
  const records::Snippet after = machine.snippet(key);
  EXPECT_EQ(after.key, before.key);
  EXPECT_EQ(after.super_key, before.super_key);  // the tag's group is made, the snippet stays
  EXPECT_EQ(after.created_at, before.created_at);
  EXPECT_EQ(after.gid, before.gid);
  EXPECT_FALSE(after.is_public);
  EXPECT_EQ(after.description, "new text");
  EXPECT_EQ(after.flag, records::kSnippetSynced);
  // The tag places new snippets; an existing one is not moved to the group it names.
  EXPECT_TRUE(machine.db().get_group(other).value()->children.empty());

  const auto files = machine.files(key);
  ASSERT_EQ(files.size(), 2u);
  const records::File& same = files.at("same");
  EXPECT_EQ(same.key, same_key);
  // The gist's settings carry env and abbr but not language or abbrMatch, so those two survive
  // from the local record while env and abbr are replaced.
  EXPECT_EQ(same.language, "rust");
  EXPECT_EQ(same.abbr_match, "word");
  EXPECT_EQ(same.content, "new");
  EXPECT_EQ(same.env, "sh");
  EXPECT_EQ(same.abbr, ";s");
  EXPECT_EQ(same.type, "text/plain");
  EXPECT_EQ(same.size, "7");
  const records::File& added = files.at("added");
  // A file new to this machine has no local record to take a language from.
  EXPECT_EQ(added.language, std::nullopt);
  EXPECT_EQ(added.env, "py");
  for (const std::string& file_key : before.files) {
    if (file_key != same_key) {
      // The record itself is gone from the database, not merely unlinked from the snippet.
      EXPECT_FALSE(machine.db().get_raw(file_key).value().has_value());  // "dropped"
    }
  }
}

TEST_F(ImportTest, AFileDeletedHereStaysDeletedUnlessALiveFileTookItsName) {
  const std::string key = synced({{"kept", "1"}, {"deleted", "2"}, {"reborn", "3"}});
  machine.sign_in("github", "t");
  // "reborn" is deleted and then added again, so a deletion and a live file share its name, while
  // "deleted" has the deletion alone.
  machine.delete_file(key, "deleted");
  machine.delete_file(key, "reborn");
  machine.add_file(key, "reborn", "made again");
  ASSERT_EQ(machine.snippet(key).flag, records::kSnippetChanged);
  records::Snippet s = machine.snippet(key);
  // Left as changed, the snippet could win by its time, and the import would then not reach the
  // merging of files tested here.
  s.flag = records::kSnippetSynced;  // as though the pull overwrote it before the push
  put(s);

  ASSERT_TRUE(import(gist_of("g", "d", {{"kept", "1"}, {"deleted", "2"}, {"reborn", "3 from the gist"}})).has_value());
  const auto contents = machine.contents(key);
  // The live "reborn" is matched by name and takes the gist's content. "deleted" is not brought
  // back although the gist still holds it.
  EXPECT_EQ(contents, (std::map<std::string, std::string>{{"kept", "1"}, {"reborn", "3 from the gist"}}));
  // An overwrite normally ends as synced; here the flag must return to changed, or the next push
  // would have no sign of the pending deletions.
  EXPECT_EQ(machine.snippet(key).flag, records::kSnippetChanged);  // the deletions still wait for the push
}

TEST_F(ImportTest, AGistWithoutFilesChangesNothing) {
  const std::string key = synced({{"f", "keep me"}});
  const std::string before = machine.db().get_raw(key).value().value();
  // The id "g" matches the stored snippet and "new-one" matches none, so the refusal is checked
  // for both an overwrite and a creation.
  for (const std::string id : {"g", "new-one"}) {
    auto created = import(gist_of(id, R"(d|-|{"files":{},"tag":"Never/Made"})", {}));
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().to_string(), "Sync error: Gist has no files");
  }
  // Comparing the raw JSON catches a change to any field of the snippet, its time and flag
  // included.
  EXPECT_EQ(machine.db().get_raw(key).value().value(), before);
  EXPECT_EQ(machine.contents(key).at("f"), "keep me");
  // The single child is the snippet itself, so the group Never from the tag was not made: the
  // refusal comes before any group is created.
  EXPECT_EQ(machine.db().get_group(machine.root()).value()->children.size(), 1u);
}

}  // namespace
}  // namespace mq::sync
