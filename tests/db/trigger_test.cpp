// The trigger list built from a fixture tree, on every store.
#include "db/trigger.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "db/library_reads.hpp"
#include "db/support.hpp"

namespace mq::db {
namespace {

using namespace testing;
using records::TriggerEntry;

// (groupKey, abbrPrefix) of each entry, in order.
std::vector<std::pair<std::string, std::string>> summary(const TriggerList& list) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const TriggerEntry& e : list) out.emplace_back(e.group_key, e.abbr_prefix);
  return out;
}

// Supplies one tree that covers the cases the trigger list has to tell apart. build() only writes
// records; the list stays as it was until a test calls reset_triggers.
template <class Store>
class TriggerTest : public DatabaseTest<Store> {
 protected:
  // root ""
  //   snippet s1: f1 "hi", an empty abbreviation, a deleted file
  //   group A ";" (deny list, expandWhen "w")
  //     snippet s3: three files
  //     group B "" : snippet s6 "sig", s3 again
  //     snippet s4 (flag 3), snippet s5 (flag 1)
  //   snippet s2 (flag 2)
  //   a key of no known form, a missing group, a missing snippet
  void build() {
    records::Group a = group("group_id_A", "A", {"snippet_id_3", "group_id_B", "snippet_id_4", "snippet_id_5"}, ";");
    // These settings differ from the defaults that group() fills in, so an entry carrying another
    // group's settings would show up in a comparison.
    a.expand_in = {"-", {"x.exe"}};
    a.expand_when = "w";
    this->store(group("group_root_id_local", "Snippets",
                      {"snippet_id_1", "group_id_A", "snippet_id_2", "other_1", "group_id_missing",
                       "snippet_id_missing"}),
                a, group("group_id_B", "B", {"snippet_id_6", "snippet_id_3"}),
                snippet("snippet_id_1", "", {"file_id_1", "file_id_noabbr", "file_id_dead"}),
                snippet("snippet_id_2", "", {"file_id_2"}, records::kSnippetChanged),
                snippet("snippet_id_3", "", {"file_id_3a", "file_id_3b", "file_id_3c"}),
                snippet("snippet_id_4", "", {"file_id_4"}, records::kSnippetDeleted),
                snippet("snippet_id_5", "", {"file_id_5"}, records::kSnippetNew),
                snippet("snippet_id_6", "", {"file_id_6"}), file("file_id_1", "f1", "hi"),
                file("file_id_noabbr", "n", ""), file("file_id_dead", "d", "dead", "x", records::kFileDeleted),
                file("file_id_2", "f2", "bye"), file("file_id_3a", "a", "a"), file("file_id_3b", "b", "b"),
                file("file_id_3c", "c", "c"), file("file_id_4", "f4", "gone"), file("file_id_5", "f5", "new"),
                file("file_id_6", "f6", "sig", "Regards"));
  }
};
TYPED_TEST_SUITE(TriggerTest, Stores);

TYPED_TEST(TriggerTest, ListFollowsTheTreeWithTheHoldingGroupsSettings) {
  // Before the first rebuild readers get an empty list, not an error.
  EXPECT_TRUE(get_triggers(*this->db)->empty());
  this->build();
  auto built = reset_triggers(*this->db);
  ASSERT_TRUE(built.has_value()) << built.error().to_string();
  using P = std::pair<std::string, std::string>;
  // The ten entries follow the children in order, going down into a group where it is listed. The
  // root's first snippet gives only "hi", as its other files have no abbreviation or are deleted.
  // A gives three entries, then B gives four, then snippet_id_5 gives ";new", and "bye" comes
  // last. Snippet 3 appears under both A and B, because a snippet is repeated for each group that
  // holds it. B's entries have no ";", so a prefix is not inherited from the parent group.
  EXPECT_EQ(summary(**built), (std::vector<P>{{"group_root_id_local", "hi"},
                                              {"group_id_A", ";a"},
                                              {"group_id_A", ";b"},
                                              {"group_id_A", ";c"},
                                              {"group_id_B", "sig"},
                                              {"group_id_B", "a"},
                                              {"group_id_B", "b"},
                                              {"group_id_B", "c"},
                                              {"group_id_A", ";new"},
                                              {"group_root_id_local", "bye"}}));
  EXPECT_EQ(get_triggers(*this->db), *built);

  TriggerEntry expected;
  expected.file = file("file_id_3a", "a", "a");
  expected.group_key = "group_id_A";
  expected.prefix = ";";
  expected.expand_in = {"-", {"x.exe"}};
  expected.expand_when = "w";
  expected.abbr_prefix = ";a";
  // Index 1 is A's first entry; abbr_prefix is the group's prefix joined to the file's
  // abbreviation, here ";" and "a".
  EXPECT_EQ((**built)[1], expected);
  // Index 4 is "sig" from B, which does not take over the "w" of the enclosing A.
  EXPECT_EQ((**built)[4].expand_when, std::nullopt);
  // Pins the exact JSON text: member names, their order, and null for members that are not set.
  EXPECT_EQ(records::write_json((**built)[4]),
            R"({"key":"file_id_6","superKey":"","filename":"f6","type":null,"language":null,"size":null,)"
            R"("content":"Regards","env":"plain","abbr":"sig","abbrMatch":null,"valid":1,"groupKey":"group_id_B",)"
            R"("prefix":"","expandIn":{"type":"*","value":[]},"expandWhen":null,"abbrPrefix":"sig"})");
}

TYPED_TEST(TriggerTest, ReadersKeepTheirSnapshotAcrossARebuild) {
  this->build();
  const TriggerSnapshot before = *reset_triggers(*this->db);
  // Overwrites the file under the same key; the change reaches the list only with the next
  // rebuild.
  this->store(file("file_id_1", "f1", "hello"));
  const TriggerSnapshot after = *reset_triggers(*this->db);
  // A rebuild publishes a new list and leaves the old one intact, so a reader still holding it
  // keeps seeing "hi".
  EXPECT_EQ(before->front().abbr_prefix, "hi");
  EXPECT_EQ(after->front().abbr_prefix, "hello");
  EXPECT_EQ(get_triggers(*this->db), after);
}

TYPED_TEST(TriggerTest, ReadersAndRebuildsRunAtOnce) {
  this->build();
  // Must come before the threads start, or a reader could get the initial empty list and fail the
  // size check.
  ASSERT_TRUE(reset_triggers(*this->db).has_value());
  std::atomic<bool> done{false};
  std::thread rebuilder([&] {
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(reset_triggers(*this->db).has_value());
    done = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        // Taken once per round, so that both checks look at the same list even if a rebuild
        // finishes between them.
        const TriggerSnapshot list = get_triggers(*this->db);
        ASSERT_EQ(list->size(), 10u);
        // "bye" is the last entry the walk adds, so a list published half built would fail here or
        // on the size.
        ASSERT_EQ(list->back().abbr_prefix, "bye");
      }
    });
  }
  // Joined first because the readers loop until the rebuilder sets done.
  rebuilder.join();
  for (auto& t : readers) t.join();
}

TYPED_TEST(TriggerTest, EachAccountSeesOnlyItsOwnTree) {
  this->build();
  ASSERT_TRUE(reset_triggers(*this->db).has_value());
  // The user id selects the root the walk starts from: group_root_id_github in place of
  // group_root_id_local.
  this->db->set_user_id("github");
  EXPECT_TRUE((*reset_triggers(*this->db))->empty());  // no root: an empty list, no error
  EXPECT_TRUE(get_triggers(*this->db)->empty());

  // The new root refers to a snippet that build() already stored; the entry takes the new root as
  // its group, not B.
  this->store(group("group_root_id_github", "Snippets", {"snippet_id_6"}));
  EXPECT_EQ(summary(**reset_triggers(*this->db)),
            (std::vector<std::pair<std::string, std::string>>{{"group_root_id_github", "sig"}}));
}

TYPED_TEST(TriggerTest, AFailedRebuildKeepsThePreviousList) {
  this->build();
  const TriggerSnapshot good = *reset_triggers(*this->db);
  // Snippet 5 is reached after eight entries have been gathered, so the failure comes in mid-walk.
  // A missing snippet is skipped, but one that cannot be parsed fails the whole rebuild.
  this->put("snippet_id_5", "{broken");
  auto failed = reset_triggers(*this->db);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), DbError::Kind::Serialization);
  EXPECT_EQ(get_triggers(*this->db), good);
}

TEST_F(FaultyDatabaseTest, AStoreFailureKeepsThePreviousList) {
  ASSERT_TRUE(db->put_raw("group_root_id_local", records::write_json(group("group_root_id_local", "S", {}))));
  const TriggerSnapshot good = *reset_triggers(*db);
  // Switched on only after the first rebuild, which needs working reads. A failed read is reported
  // as an error, whereas an absent root just gives an empty list.
  faults->fail_get = true;
  EXPECT_EQ(reset_triggers(*db).error().to_string(), kInjectedText);
  EXPECT_EQ(get_triggers(*db), good);
}

}  // namespace
}  // namespace mq::db
