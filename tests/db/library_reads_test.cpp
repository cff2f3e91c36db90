// Reading one record, the live file list and the root group, on every store.
#include "db/library_reads.hpp"

#include <gtest/gtest.h>

#include "db/support.hpp"

namespace mq::db {
namespace {

using namespace testing;

template <class Store>
class LibraryReadsTest : public DatabaseTest<Store> {};
TYPED_TEST_SUITE(LibraryReadsTest, Stores);

TYPED_TEST(LibraryReadsTest, LiveFileListKeepsLiveFilesInOrder) {
  this->store(file("file_id_1", "a.txt", "a"), file("file_id_dead", "b.txt", "b", "x", records::kFileDeleted),
              file("file_id_3", "c.txt", "c"));
  this->put("file_id_broken", "{");
  // The list is deliberately out of key order and mixes in a deleted, an absent and an unparsable
  // file. The filtered read must drop those three silently and keep the remaining two in list
  // order, giving 3 before 1.
  this->store(snippet("snippet_id_s", "d", {"file_id_dead", "file_id_3", "file_id_gone", "file_id_broken", "file_id_1"}));

  auto live = *this->db->get_snippet("snippet_id_s");
  ASSERT_TRUE(live.has_value());
  EXPECT_EQ(live->files, (std::vector<std::string>{"file_id_3", "file_id_1"}));
  // The raw read applies no filter, so all five keys come back, including the ones that lead to no
  // usable file.
  auto raw = *this->db->get_snippet_raw("snippet_id_s");
  EXPECT_EQ(raw->files.size(), 5u);
  EXPECT_EQ(*this->db->get_snippet("snippet_id_absent"), std::nullopt);
}

TYPED_TEST(LibraryReadsTest, AbsentAndUnreadableRecords) {
  EXPECT_EQ(*this->db->get_file("file_id_x"), std::nullopt);
  EXPECT_EQ(*this->db->get_group("group_id_x"), std::nullopt);

  // JSON whitespace after the record is accepted; other text after it makes the read fail.
  this->put("snippet_id_t", records::write_json(snippet("snippet_id_t", "d", {})) + " \r\n\t");
  EXPECT_TRUE(this->db->get_snippet("snippet_id_t")->has_value());
  const std::string text = records::write_json(snippet("snippet_id_t", "d", {}));
  this->put("snippet_id_t", text + " x");
  auto failed = this->db->get_snippet("snippet_id_t");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), DbError::Kind::Serialization);
  // With a record of n characters, the added space is column n + 1 and the stray x is column n +
  // 2.
  EXPECT_EQ(failed.error().to_string(),
            "Serialization error: trailing characters at line 1 column " + std::to_string(text.size() + 2));

  this->put("group_id_g", R"({"key":"group_id_g"})");
  // The text is 20 characters long, and the missing field is reported at the closing brace, where
  // the object ends.
  EXPECT_EQ(this->db->get_group("group_id_g").error().to_string(),
            "Serialization error: missing field `superKey` at line 1 column 20");
}

TYPED_TEST(LibraryReadsTest, RootGroupIsMadeOnceAndNeverOverwritten) {
  EXPECT_EQ(*get_root_group(*this->db), std::nullopt);
  EXPECT_EQ(*create_root_group(*this->db), "group_root_id_local");
  // Comparing the stored text pins the field order and the defaults of a new root, not just its
  // parsed values.
  EXPECT_EQ(this->raw("group_root_id_local"),
            R"({"key":"group_root_id_local","superKey":"","title":"Snippets","isLeaf":false,"children":[],)"
            R"("description":"","prefix":"","expandIn":{"type":"*","value":[]},"expandWhen":null,"syncEnabled":true})");

  records::Group renamed = **get_root_group(*this->db);
  renamed.title = "Mine";
  this->store(renamed);
  // Creating over an existing root succeeds and returns its key, so callers may repeat it without
  // losing the new title.
  EXPECT_EQ(*create_root_group(*this->db), "group_root_id_local");
  EXPECT_EQ((*get_root_group(*this->db))->title, "Mine");

  // Any value under the key counts as a root, readable or not.
  this->db->set_user_id("github");
  this->put("group_root_id_github", "not json");
  EXPECT_EQ(*create_root_group(*this->db), "group_root_id_github");
  EXPECT_EQ(this->raw("group_root_id_github"), "not json");
  EXPECT_EQ(get_root_group(*this->db).error().kind(), DbError::Kind::Serialization);
}

TEST_F(FaultyDatabaseTest, ReadFailuresAreStoreErrors) {
  // Creation looks for an existing root first, so a failing get stops it. With gets working again,
  // the same call reaches its insert and fails there.
  faults->fail_get = true;
  EXPECT_EQ(db->get_snippet("snippet_id_s").error().to_string(), kInjectedText);
  EXPECT_EQ(create_root_group(*db).error().to_string(), kInjectedText);
  faults->fail_get = false;
  faults->fail_insert = true;
  EXPECT_EQ(create_root_group(*db).error().to_string(), kInjectedText);
}

}  // namespace
}  // namespace mq::db
