// Snippet files: adding, replacing, reading by key, listing, ordering and
// deleting files, on local and cloud accounts.
#include "db/file.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "db/library_fixture.hpp"

namespace mq::db::testing {
namespace {

template <class Store>
class FileTest : public LibraryTest<Store> {
 protected:
  // Each test starts with one group under the root and one snippet in it that has no files yet, so
  // a test adds exactly the files it needs.
  void SetUp() override {
    group_key = this->add_group(kRoot, "G");
    snippet_key = this->add_snippet(group_key, "s");
  }
  std::string group_key, snippet_key;
};
TYPED_TEST_SUITE(FileTest, Stores);

const records::FileInput kInput{.filename = "new.txt",
                                .type = "text",
                                .language = std::nullopt,
                                .size = "3",
                                .content = "new",
                                .env = "plain",
                                .abbr = "nw",
                                .abbr_match = std::nullopt};

TYPED_TEST(FileTest, CreateFileAppendsToTheLiveList) {
  const std::string live = this->add_file(this->snippet_key, "live");
  // The deleted file must not appear in the snippet's list after the create, which is expected to
  // hold the live file and then the new one.
  this->add_file(this->snippet_key, "dead", "", records::kFileDeleted);
  const Notices before = this->notices();

  auto created = this->db->create_file(this->snippet_key, kInput);
  ASSERT_TRUE(created.has_value()) << created.error().to_string();
  EXPECT_EQ(this->file(created->key), *created);
  // The key is the 8 characters of "file_id_" followed by 36 more.
  EXPECT_EQ(created->key.size(), 44u);
  EXPECT_EQ(created->super_key, this->snippet_key);
  EXPECT_EQ(created->filename, "new.txt");
  EXPECT_EQ(created->size, "3");
  EXPECT_EQ(created->abbr, "nw");
  EXPECT_EQ(created->valid, records::kFileLive);
  const records::Snippet s = this->snippet(this->snippet_key);
  EXPECT_EQ(s.files, (std::vector<std::string>{live, created->key}));
  // The fixture's records carry kFixedTime, so any other value shows that the call stamped the
  // snippet. The tests below rely on the same trick.
  EXPECT_NE(s.updated_at, kFixedTime);
  EXPECT_EQ(this->notices_since(before), (Notices{1, 1}));
}

// A snippet key that is not in the store is no error. The file is stored with that key as its
// parent, no snippet is made for it, and the change is still announced.
TYPED_TEST(FileTest, CreateFileForAMissingSnippetLeavesAnUnlistedFile) {
  const Notices before = this->notices();
  auto created = this->db->create_file("snippet_id_gone", kInput);
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(this->file(created->key).super_key, "snippet_id_gone");
  EXPECT_FALSE(this->exists("snippet_id_gone"));
  EXPECT_EQ(this->notices_since(before), (Notices{1, 1}));
}

TYPED_TEST(FileTest, UpdateFileStoresTheRecordAsGivenUnderTheKeyGiven) {
  const std::string f = this->add_file(this->snippet_key, "f", "old");
  records::File changed = this->file(f);
  changed.abbr = "new";
  // A validity other than the two named constants is stored as it is given.
  changed.valid = 2;
  const Notices before = this->notices();
  ASSERT_TRUE(this->db->update_file(f, changed).has_value());
  EXPECT_EQ(this->file(f), changed);
  // The call also touches the snippet that the file belongs to, although only the file was passed.
  EXPECT_NE(this->snippet(this->snippet_key).updated_at, kFixedTime);
  EXPECT_EQ(this->notices_since(before), (Notices{1, 1}));

  // Under another key, and a key that did not exist: stored there, its own
  // key member unchanged.
  ASSERT_TRUE(this->db->update_file("file_id_elsewhere", changed).has_value());
  EXPECT_EQ(this->file("file_id_elsewhere"), changed);
}

TYPED_TEST(FileTest, UpdateFileWritesOnlyUnderAFileKey) {
  const std::string f = this->add_file(this->snippet_key, "f", "old");
  // The first load stores the default settings, so the dump below holds the shared key. The lookup
  // with at() near the end needs that entry.
  ASSERT_TRUE(this->db->get_config().has_value());
  const records::File record = this->file(f);
  const auto before = this->dump();
  const Notices notices_before = this->notices();
  // These are the keys of other kinds of record, and the empty key. Writing a file under one of
  // them would overwrite the root group, the settings, a group or a snippet.
  for (const std::string& key : {kRoot, std::string(keys::kConfigShared), this->group_key, this->snippet_key,
                                 std::string("clipboard:1"), std::string("")}) {
    auto updated = this->db->update_file(key, record);
    ASSERT_FALSE(updated.has_value()) << key;
    EXPECT_EQ(updated.error().to_string(),
              "Invalid operation: Cannot update file: key \"" + key + "\" does not begin with \"file_id_\"");
  }
  // The refusal comes before any write, so the whole store is unchanged and no change is
  // announced.
  EXPECT_EQ(this->dump(), before);
  EXPECT_EQ(this->notices_since(notices_before), (Notices{0, 0}));
  // The root group and the settings still read, as they were.
  EXPECT_EQ(get_root_group(*this->db).value(), this->group(kRoot));
  EXPECT_TRUE(this->db->get_config().has_value());
  EXPECT_EQ(this->db->get_raw(keys::kConfigShared).value(), before.at(std::string(keys::kConfigShared)));
}

// A key that holds another kind of record fails, while a missing key is accepted. The snippet
// therefore has to be read before the file is written, or a failed call would leave a file behind.
TYPED_TEST(FileTest, CreateFileForAKeyHoldingAnotherRecordWritesNothing) {
  ASSERT_TRUE(this->db->get_config().has_value());
  const auto before = this->dump();
  for (const std::string& key : {this->group_key, kRoot, std::string(keys::kConfigShared)}) {
    auto created = this->db->create_file(key, kInput);
    ASSERT_FALSE(created.has_value()) << key;
    EXPECT_EQ(created.error().kind(), DbError::Kind::Serialization) << key;
  }
  EXPECT_EQ(this->dump(), before);  // no orphan file
  // The counters are compared with zero, not with an earlier reading, so the fixture's setup and
  // the settings load must not have raised them either.
  EXPECT_EQ(this->notices(), (Notices{0, 0}));
}

TYPED_TEST(FileTest, GetFilesByKeysKeepsTheOrderGivenAndEveryNonZeroValidity) {
  const std::string a = this->add_file(this->snippet_key, "a");
  const std::string b = this->add_file(this->snippet_key, "b", "", 2);
  const std::string c = this->add_file(this->snippet_key, "c");
  const std::string dead = this->add_file(this->snippet_key, "dead", "", records::kFileDeleted);
  // The list mixes a repeated key, an unknown key and a deleted file. The unknown and deleted ones
  // are skipped without an error, and the repeated one is returned twice, which leaves c, a, b, a.
  const std::vector<std::string> asked = {c, a, "file_id_gone", dead, b, a};
  auto files = this->db->get_files_by_keys(asked);
  ASSERT_TRUE(files.has_value());
  std::vector<std::string> keys;
  for (const auto& f : *files) keys.push_back(f.key);
  EXPECT_EQ(keys, (std::vector<std::string>{c, a, b, a}));

  // Without a list of keys, each file that is not deleted comes back once.
  auto all = get_files(*this->db);
  ASSERT_TRUE(all.has_value());
  keys.clear();
  for (const auto& f : *all) keys.push_back(f.key);
  EXPECT_EQ(keys, (std::vector<std::string>{a, b, c}));
}

TYPED_TEST(FileTest, ReorderReplacesTheListAndKeepsDroppedFilesStored) {
  const std::string a = this->add_file(this->snippet_key, "a");
  const std::string b = this->add_file(this->snippet_key, "b");
  const Notices before = this->notices();
  // The new list is stored word for word: the repeated key is not merged and the unknown one is
  // not checked. File a is no longer listed but its record stays.
  ASSERT_TRUE(this->db->reorder_snippet_files(this->snippet_key, {b, "file_id_unknown", b}).has_value());
  EXPECT_EQ(this->snippet(this->snippet_key).files, (std::vector<std::string>{b, "file_id_unknown", b}));
  auto all = get_files(*this->db);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 2u);
  EXPECT_TRUE(this->exists(a));
  ASSERT_TRUE(this->db->reorder_snippet_files("snippet_id_gone", {a}).has_value());
  // Two calls were made, and the one for a missing snippet is announced as well, though it has
  // nothing to reorder.
  EXPECT_EQ(this->notices_since(before), (Notices{2, 2}));
}

TYPED_TEST(FileTest, DeletingOneOfTwoFiles) {
  for (const std::string account : {"local", "github"}) {
    SCOPED_TRACE(account);
    this->set_settings_account(account);
    const std::string s = this->add_snippet(this->group_key, account);
    // The account is part of the names because both rounds run on the same store.
    const std::string a = this->add_file(s, account + "a");
    const std::string b = this->add_file(s, account + "b");
    base::log::ScopedCapture log(base::log::Level::Info);
    const Notices before = this->notices();

    ASSERT_TRUE(this->db->delete_file_from_snippet(s, a).has_value());
    const bool cloud = account != "local";
    EXPECT_TRUE(log.sink().contains(base::log::Level::Info,
                                    "[DB] delete_file_from_snippet called: snippet=" + s + ", file=" + a +
                                        ", is_cloud=" + (cloud ? "true" : "false")));
    EXPECT_EQ(log.sink().contains(base::log::Level::Info, "[DB] Marked file " + a + " as invalid for cloud sync"),
              cloud);
    // Here the stored record is read as it is, whereas get_snippet filters out deleted files. On a
    // cloud account the two differ: the stored list is still a, b and get_snippet returns only b.
    const records::Snippet stored = this->snippet(s);
    // A cloud account keeps the file's record, marked as deleted, and flags the snippet as
    // changed, so that the deletion can still be synced. A local account removes the record and
    // the list entry at once, and the flag stays as it was.
    if (cloud) {
      EXPECT_EQ(this->file(a).valid, records::kFileDeleted);
      EXPECT_EQ(stored.files, (std::vector<std::string>{a, b}));
      EXPECT_EQ(this->db->get_snippet(s).value()->files, std::vector<std::string>{b});
      EXPECT_EQ(stored.flag, records::kSnippetChanged);
    } else {
      EXPECT_FALSE(this->exists(a));
      EXPECT_EQ(stored.files, std::vector<std::string>{b});
      EXPECT_EQ(stored.flag, records::kSnippetSynced);
    }
    EXPECT_NE(stored.updated_at, kFixedTime);
    EXPECT_EQ(this->notices_since(before), (Notices{1, 1}));
  }
}

TYPED_TEST(FileTest, DeletingTheLastLiveFileDeletesTheSnippet) {
  struct Case {
    const char* account;
    std::optional<std::string> gid;
  };
  // The snippet's record survives only where both an account in the cloud and a gist id are
  // present; then it is flagged as deleted. With a cloud account but no gist the snippet is
  // removed while its file stays, marked as deleted. On a local account both go, gist or not.
  for (const Case& c : {Case{"local", "gist"}, Case{"github", "gist"}, Case{"github", std::nullopt}}) {
    SCOPED_TRACE(::testing::Message() << c.account << (c.gid ? " with gist" : " without gist"));
    this->set_settings_account(c.account);
    const std::string s = this->add_snippet(this->group_key, std::string(c.account) + (c.gid ? "g" : ""), 0, c.gid);
    const std::string only = this->add_file(s, s + "only");
    // A file already deleted does not count as live, so removing the other one leaves the snippet
    // empty.
    this->add_file(s, s + "dead", "", records::kFileDeleted);
    const Notices before = this->notices();

    ASSERT_TRUE(this->db->delete_file_from_snippet(s, only).has_value());
    // The account is a plain character pointer; making the other side a string compares the texts
    // and not the addresses.
    const bool kept = c.account != std::string("local");
    EXPECT_EQ(this->exists(only), kept);
    if (kept) {
      EXPECT_EQ(this->file(only).valid, records::kFileDeleted);
    }
    if (kept && c.gid) {
      EXPECT_EQ(this->snippet(s).flag, records::kSnippetDeleted);
    } else {
      EXPECT_FALSE(this->exists(s));
    }
    // The snippet leaves its group's list in all three cases, even where its record is kept, and
    // the snippet from the setup stays.
    EXPECT_EQ(this->children(this->group_key), std::vector<std::string>{this->snippet_key});
    EXPECT_EQ(this->notices_since(before), (Notices{1, 1}));
  }
}

TYPED_TEST(FileTest, DeletingAFileTheSnippetDoesNotList) {
  // The file goes all the same; the snippet has no other live file, so it
  // goes too.
  const std::string stray = this->add_file("snippet_id_other", "stray");
  ASSERT_TRUE(this->db->delete_file_from_snippet(this->snippet_key, stray).has_value());
  EXPECT_FALSE(this->exists(stray));
  EXPECT_FALSE(this->exists(this->snippet_key));

  // A snippet that does not exist: the file is not touched.
  const std::string other = this->add_file("snippet_id_other", "other");
  const Notices before = this->notices();
  ASSERT_TRUE(this->db->delete_file_from_snippet("snippet_id_gone", other).has_value());
  EXPECT_TRUE(this->exists(other));
  // The call is announced even though it deleted nothing.
  EXPECT_EQ(this->notices_since(before), (Notices{1, 1}));
}

// ---------------------------------------------------------------- failures

using FileFailureTest = LibraryTest<MemoryStore>;

TEST_F(FileFailureTest, UnreadableSettings) {
  const std::string g = add_group(kRoot, "G");
  const std::string s = add_snippet(g, "s");
  const std::string f = add_file(s, "f");
  const records::Snippet before = snippet(s);
  // A lone brace is not complete JSON, so any operation that loads the settings now fails at that
  // point. What is in the store afterwards shows how far the operation had come.
  ASSERT_TRUE(db->put_raw(keys::kConfigShared, "{").has_value());

  // The file is written before the settings are needed; the snippet is not.
  auto created = db->create_file(s, kInput);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().kind(), DbError::Kind::Serialization);
  EXPECT_EQ(snippet(s), before);
  int files = 0;
  for (const auto& [key, value] : dump()) files += key.starts_with("file_id_");
  // One is the file added above and the other is the new one, which stays stored although the call
  // failed and the snippet does not list it.
  EXPECT_EQ(files, 2);

  // Deleting needs them first: nothing happens.
  const auto stored = dump();
  // The account in the settings decides whether a file is marked or removed, so a deletion cannot
  // begin without it.
  EXPECT_EQ(db->delete_file_from_snippet(s, f).error().kind(), DbError::Kind::Serialization);
  EXPECT_EQ(dump(), stored);
}

}  // namespace
}  // namespace mq::db::testing
