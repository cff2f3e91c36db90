// Tree walks over damaged and deep trees: every walk ends, each group once.
#include "db/tree_walk.hpp"

#include <gtest/gtest.h>

#include "db/library_reads.hpp"
#include "base/log.hpp"
#include "db/support.hpp"
#include "db/trigger.hpp"

namespace mq::db {
namespace {

using namespace testing;
using Keys = std::vector<std::string>;

// Stores hand-made group trees and runs the library's walks over them: the trigger rebuild, the
// collectors, the searches and is_descendant. Records go in through the fixture's store(), which
// writes each one as it stands, so cycles and links to absent records can be set up directly. Each
// test starts with an empty store and must write its tree before walking it. The expected counts
// show both that a walk ends and that it visits no group twice.
template <class Store>
class TreeWalkTest : public DatabaseTest<Store> {};
TYPED_TEST_SUITE(TreeWalkTest, Stores);

TYPED_TEST(TreeWalkTest, CyclesInChildrenEndEveryWalk) {
  // A lists B, B lists A and itself, and the root lists both.
  this->store(group("group_root_id_local", "Snippets", {"group_id_A", "group_id_B"}),
              group("group_id_A", "A", {"snippet_id_a", "group_id_B"}),
              group("group_id_B", "B", {"group_id_A", "group_id_B", "snippet_id_b", "group_root_id_local"}),
              snippet("snippet_id_a", "alpha", {"file_id_a"}), snippet("snippet_id_b", "beta", {"file_id_b"}),
              file("file_id_a", "a.txt", "aa"), file("file_id_b", "b.txt", "bb"));
  // Has to be in place before the first walk, since the warnings checked at the end are logged
  // while walking.
  base::log::ScopedCapture capture;

  auto triggers = reset_triggers(*this->db);
  ASSERT_TRUE(triggers.has_value());
  // B is reachable from the root and through A, so a walk that ended but forgot visited groups
  // could list "bb" twice.
  ASSERT_EQ((*triggers)->size(), 2u);
  EXPECT_EQ((**triggers)[0].abbr_prefix, "aa");
  EXPECT_EQ((**triggers)[1].abbr_prefix, "bb");

  auto snippets = this->db->collect_snippets_of("group_root_id_local");
  ASSERT_TRUE(snippets.has_value());
  EXPECT_EQ(snippets->size(), 2u);

  std::vector<records::Group> groups;
  ASSERT_TRUE(this->db->collect_groups("group_root_id_local", groups).has_value());
  // Root, A and B are all on the cycle, yet two come back: the group the walk starts from is not
  // added, even though B lists it.
  EXPECT_EQ(groups.size(), 2u);

  EXPECT_EQ(this->db->search_snippets("a", std::nullopt)->size(), 2u);  // "alpha" and "beta", once each
  EXPECT_EQ(this->db->search_files("")->size(), 2u);
  // A miss is the hard case, as the whole cycle is searched before the answer can be false.
  EXPECT_FALSE(*this->db->is_descendant("group_id_missing", "group_id_A"));
  EXPECT_TRUE(*this->db->is_descendant("group_id_A", "group_id_A"));  // A lies below itself through B

  bool warned = false;
  for (const auto& line : capture.sink().lines()) {
    warned |= line.level == base::log::Level::Warn && line.message.starts_with("[Database] Group group_id_");
  }
  EXPECT_TRUE(warned);
}

TYPED_TEST(TreeWalkTest, ADeepChainDoesNotExhaustTheStack) {
  // Deep enough that a walk recursing once per level would risk overflowing the stack.
  constexpr int kDepth = 20000;
  this->store(group("group_root_id_local", "Snippets", {"group_id_0"}));
  for (int i = 0; i < kDepth; ++i) {
    Keys children = {"group_id_" + std::to_string(i + 1)};
    // The last group, group_id_19999, holds the snippet in place of a link to group_id_20000,
    // which is never stored.
    if (i == kDepth - 1) children = {"snippet_id_deep"};
    this->store(group("group_id_" + std::to_string(i), "g", children));
  }
  this->store(snippet("snippet_id_deep", "deep", {"file_id_deep"}), file("file_id_deep", "d", "deep"));
  EXPECT_EQ((*reset_triggers(*this->db))->size(), 1u);
  EXPECT_TRUE(*this->db->is_descendant("snippet_id_deep", "group_id_0"));
}

TYPED_TEST(TreeWalkTest, IsDescendant) {
  this->store(group("group_id_top", "t", {"snippet_id_x", "group_id_mid"}), group("group_id_mid", "m", {"group_id_low"}),
              group("group_id_low", "l", {}));
  // The first argument is the key looked for, the second the group to search below; low is found
  // two levels down, through mid.
  EXPECT_TRUE(*this->db->is_descendant("group_id_low", "group_id_top"));
  EXPECT_TRUE(*this->db->is_descendant("snippet_id_x", "group_id_top"));
  EXPECT_FALSE(*this->db->is_descendant("group_id_top", "group_id_low"));
  // Without a cycle a group is not its own descendant, unlike group_id_A in the cycle test.
  EXPECT_FALSE(*this->db->is_descendant("group_id_top", "group_id_top"));
  EXPECT_FALSE(*this->db->is_descendant("group_id_low", "group_id_absent"));
}

TYPED_TEST(TreeWalkTest, SnippetsOfASubtreeInDisplayOrder) {
  // The subgroup sits between two snippets, so its snippet has to come out between them. The
  // absent snippet_id_gone is skipped, and snippet_id_3 is returned although its file is not
  // stored.
  this->store(group("group_id_top", "t", {"snippet_id_1", "group_id_sub", "snippet_id_3", "snippet_id_gone"}),
              group("group_id_sub", "s", {"snippet_id_2"}), snippet("snippet_id_1", "", {}),
              snippet("snippet_id_2", "", {}, records::kSnippetDeleted), snippet("snippet_id_3", "", {"file_id_x"}));
  Keys keys;
  const auto snippets = this->db->collect_snippets_of("group_id_top");
  for (const auto& s : *snippets) keys.push_back(s.key);
  EXPECT_EQ(keys, (Keys{"snippet_id_1", "snippet_id_2", "snippet_id_3"}));  // any flag; callers filter
  EXPECT_TRUE(this->db->collect_snippets_of("group_id_absent")->empty());
}

}  // namespace
}  // namespace mq::db
