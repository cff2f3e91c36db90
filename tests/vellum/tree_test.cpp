// The B-link tree: point operations, splits, root hoists, merges and the
// debug dump, on a page cache over a MemoryFs folder.
#include "vellum/tree.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "pagecache/pagecache_fixture.hpp"
#include "tree_walk.hpp"

namespace vellum {
namespace {

using testing::walk_tree;

// Two padded digits make byte order equal numeric order for 0 to 99: k09 sorts before k10, while a
// bare k9 would sort after k16.
std::string key(int i) { return fmt::format("k{:02}", i); }
Bytes bytes(const std::string& s) { return IVec::as_bytes(s); }

// A page cache and one tree named "t" opened in it. The constructor aborts on failure because
// GoogleTest's ASSERT macros need a function that returns void. `fx` is declared before `tree`, so
// the tree is let go before the fixture that holds its cache.
struct TreeFixture {
  TreeFixture() {
    auto guard = ebr::pin();
    auto opened = TreeInner::open(fx.cache, IVec("t"), guard);
    if (!opened) std::abort();
    tree = *opened;
  }

  // Takes the half-open range [from, to). A failed ASSERT here ends this helper but not the test
  // that called it.
  void insert(int from, int to) {
    for (int i = from; i < to; ++i) ASSERT_TRUE(tree->insert(bytes(key(i)), IVec("v" + key(i))));
  }
  void remove(int from, int to) {
    for (int i = from; i < to; ++i) ASSERT_TRUE(tree->remove(bytes(key(i))));
  }
  // One descent for `k`, which splits or merges what it passes.
  void descend(int k) { ASSERT_TRUE(tree->get(bytes(key(k)))); }
  PageView page(PageId pid) {
    auto guard = ebr::pin();
    return *fx.cache->peek(pid, guard);
  }

  testing::PageCacheFixture fx;
  std::shared_ptr<TreeInner> tree;
};

// A tree whose root is a leaf (page 2), so that its root splits.
void make_leaf_root(TreeFixture& t) {
  // The fixture's own tree already holds pages 2 and 3, so this leaf gets page 4. A later split
  // then takes 5 for the right half and 6 for the new root.
  auto guard = ebr::pin();
  auto& cache = *t.fx.cache;
  auto [leaf, view] = *cache.allocate(Update::node(Node{}), guard);
  // The expected old root is nullopt, so the swap succeeds while the name is still unused. The
  // leaf has to be registered before it splits, since a hoist swaps META from the old root to the
  // new one.
  ASSERT_TRUE(cache.cas_root_in_meta(bytes("leafy"), std::nullopt, leaf, guard)->swapped);
  t.tree = std::make_shared<TreeInner>(IVec("leafy"), t.fx.cache, leaf);
}

// Pages of a new store: META 0, COUNTER 1, the tree's leaf 2 and root 3.
TEST(TreeTest, SplitsMergesAndHoists) {
  // Each shape reads `page:[lo,hi)#entries>next`, with a bar between levels and an empty bound
  // meaning unbounded. So `2:[,k09)#9>4` is page 2 with the nine keys k00 to k08, linked to page 4
  // on its right.
  struct Case {
    const char* name;
    std::function<void(TreeFixture&)> run;
    const char* shape;
  };
  const Case cases[] = {
      {"a new tree is an index root over one empty leaf", [](TreeFixture&) {}, "3:[,)#1 | 2:[,)#0"},
      {"16 entries do not split",
       [](TreeFixture& t) {
         t.insert(0, 16);
         t.descend(0);
       },
       "3:[,)#1 | 2:[,)#16"},
      {"the descent that finds 17 entries splits 9 / 8 and tells the parent",
       [](TreeFixture& t) {
         // The 17th insert descends through a leaf that still has 16 entries, so it leaves 17
         // behind unsplit. The extra descent is what finds them and splits.
         t.insert(0, 17);
         t.descend(0);
       },
       "3:[,)#2 | 2:[,k09)#9>4 4:[k09,)#8"},
      {"a root split puts a new root above both halves",
       [](TreeFixture& t) {
         make_leaf_root(t);
         t.insert(0, 17);
         t.descend(0);
       },
       "6:[,)#2 | 4:[,k09)#9>5 5:[k09,)#8"},
      {"a leaf under 4 entries merges into its left sibling",
       [](TreeFixture& t) {
         t.insert(0, 17);
         t.descend(0);
         // The left leaf has 9 keys and the right one 8, k09 to k16. Removing five leaves k14 to
         // k16, but the last of these removes still found 4 entries on its way down, so the merge
         // waits for the next descent. It gives 9 + 3 = 12.
         t.remove(9, 14);  // the right leaf keeps 3
         t.descend(16);
       },
       "3:[,)#1 | 2:[,)#12"},
      {"the first child is never merged",
       [](TreeFixture& t) {
         t.insert(0, 17);
         t.descend(0);
         // Leaves k07 and k08. The leaf is under the limit, but it has no left sibling to absorb
         // it, so the descent for k08 changes nothing.
         t.remove(0, 7);  // the left leaf keeps 2
         t.descend(8);
       },
       "3:[,)#2 | 2:[,k09)#2>4 4:[k09,)#8"},
      {"merging the last leaf into the first leaves one leaf",
       [](TreeFixture& t) {
         t.insert(0, 17);
         t.descend(0);
         // The left leaf empties first and stays. The remove of k14 is the first to find 3 entries
         // in the right leaf, which starts the merge. The index root is kept even with a single
         // child.
         t.remove(0, 17);
         t.descend(16);
       },
       "3:[,)#1 | 2:[,)#0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case, because the shapes name page numbers that depend on what was
    // allocated before.
    TreeFixture t;
    c.run(t);
    EXPECT_EQ(walk_tree(*t.tree).shape, c.shape);
  }
}

TEST(TreeTest, ASplitRootIsNamedInMetaAndTheMergedChildIsFreed) {
  TreeFixture t;
  make_leaf_root(t);
  t.insert(0, 17);
  t.descend(0);
  // Pinned to the end of the test, since `root` and `left` below are references into page contents
  // while the removes and the merge replace pages.
  auto guard = ebr::pin();
  EXPECT_EQ(*t.fx.cache->meta_pid_for_name(bytes("leafy"), guard), 6u);
  EXPECT_EQ(t.tree->root(), 6u);
  const Node& root = (*t.fx.cache->get(6, guard))->as_node();
  // The first separator is the empty key, so the left child covers everything below k09.
  EXPECT_EQ(root.data.index().keys, (std::vector<IVec>{IVec(), IVec("k09")}));

  t.remove(9, 14);
  t.descend(16);
  const PageView merged_child = t.page(5);
  ASSERT_TRUE(merged_child->update && merged_child->update->is_free());
  const Node& left = (*t.fx.cache->get(4, guard))->as_node();
  // The left leaf takes over the upper bound and the right link of the leaf it absorbs. Had it
  // kept k09 as its bound, k14 to k16 would lie outside its range.
  EXPECT_TRUE(left.hi.empty());
  EXPECT_FALSE(left.next);
}

TEST(TreeTest, TwoSplitsOfTheSameViewLeaveOneRightHalf) {
  TreeFixture t;
  t.insert(0, 17);
  auto guard = ebr::pin();
  // Both views are taken before the first split, so the second call works from a stale leaf. It
  // allocates page 5 for its right half, loses the replacement of page 2 and frees page 5 again.
  // Losing is not an error, hence both calls succeed.
  const View leaf = **t.tree->view_for_pid(2, guard);
  const View root = **t.tree->view_for_pid(3, guard);
  ASSERT_TRUE(t.tree->split_node(leaf, root, 3, guard));
  ASSERT_TRUE(t.tree->split_node(leaf, root, 3, guard));  // loses, frees page 5
  const PageView loser = t.page(5);
  EXPECT_TRUE(loser->update && loser->update->is_free());
  EXPECT_EQ(walk_tree(*t.tree).shape, "3:[,)#2 | 2:[,k09)#9>4 4:[k09,)#8");
}

TEST(TreeTest, AHoistThatLosesMetaFreesItsRoot) {
  TreeFixture t;
  auto guard = ebr::pin();
  // The new root, page 4, is allocated before META is swapped, so a lost swap has to free it. The
  // outer result reports errors; the inner false says that the swap was lost.
  auto hoisted = t.tree->root_hoist(2, 2, IVec("m"), guard);  // the root is 3, not 2
  ASSERT_TRUE(hoisted);
  EXPECT_FALSE(*hoisted);
  const PageView lost_root = t.page(4);
  EXPECT_TRUE(lost_root->update && lost_root->update->is_free());
  EXPECT_EQ(t.tree->root(), 3u);
}

// A descent that finds a split root without a root above it hoists it.
TEST(TreeTest, ADescentHoistsARootSplitLeftWithoutARoot) {
  TreeFixture t;
  make_leaf_root(t);
  t.insert(0, 17);
  auto guard = ebr::pin();
  // Split the root by hand, as a split whose hoist never happened leaves it.
  Node left = (*t.fx.cache->get(4, guard))->as_node();
  Node right = left.split();
  // The right half needs its page number before the left half can link to it. Until the replace
  // below, readers still see the whole old leaf on page 4, so no key is missing in between.
  auto [right_pid, right_view] = *t.fx.cache->allocate(Update::node(std::move(right)), guard);
  left.next = right_pid;
  ASSERT_TRUE(t.fx.cache->replace(4, *t.fx.cache->peek(4, guard), std::move(left), guard)->won());
  // k12 is in the right half. The descent enters at page 4, sees that the key is not below its
  // bound k09, and follows the link to page 5.
  EXPECT_EQ(*t.tree->get(bytes(key(12))), IVec("v" + key(12)));
  EXPECT_NE(t.tree->root(), 4u);
  EXPECT_EQ(walk_tree(*t.tree).shape, "6:[,)#2 | 4:[,k09)#9>5 5:[k09,)#8");
}

// Builds a leaf for [lo, hi) where each value is "v" and an empty `hi` means no upper bound. Keys
// are stored in the order given, so callers pass them sorted.
Node leaf_over(const char* lo, const char* hi, std::vector<std::string> keys, std::optional<PageId> next) {
  Node node;
  node.lo = IVec(lo);
  node.hi = IVec(hi);
  node.next = next;
  Leaf leaf;
  for (const auto& k : keys) {
    leaf.keys.emplace_back(k);
    leaf.values.emplace_back("v");
  }
  node.data = std::move(leaf);
  return node;
}

// The parent still lists a left sibling that was merged away and freed; the
// merge goes one position further left, to the node that absorbed it.
TEST(TreeTest, AMergePastAFreedLeftSiblingTriesTheOneBeforeIt) {
  TreeFixture t;
  auto& cache = *t.fx.cache;
  auto guard = ebr::pin();
  // Allocated from right to left, because `a` and `b` both name `c` as their right neighbour. `a`
  // already reaches up to "t", as it does after absorbing `b`, whose range began at "m".
  const auto [c, c_view] = *cache.allocate(Update::node(leaf_over("t", "", {"t", "u"}, std::nullopt)), guard);
  const auto [a, a_view] = *cache.allocate(Update::node(leaf_over("", "t", {"a", "m"}, c)), guard);
  const auto [b, b_view] = *cache.allocate(Update::node(leaf_over("m", "t", {}, c)), guard);
  ASSERT_TRUE(cache.free(b, b_view, guard)->won());
  Node parent;
  parent.data = Index{{IVec(), IVec("m"), IVec("t")}, {a, b, c}};
  // The parent marks the child being merged; the finished merge clears the mark along with the
  // child's entry.
  parent.merging_child = c;
  const auto [p, p_view] = *cache.allocate(Update::node(std::move(parent)), guard);

  ASSERT_TRUE(t.tree->merge_node(View{p_view, p}, c, guard));
  const Node& absorbed = (*cache.get(a, guard))->as_node();
  EXPECT_EQ(testing::keys_of(absorbed), (std::vector<std::string>{"a", "m", "t", "u"}));
  EXPECT_TRUE(absorbed.hi.empty());
  EXPECT_EQ(absorbed.next, std::nullopt);
  const Node& confirmed = (*cache.get(p, guard))->as_node();
  // Just the entry of `c` goes. The stale entry of the freed `b` stays in the parent.
  EXPECT_EQ(confirmed.data.index().pointers, (std::vector<PageId>{a, b}));
  EXPECT_FALSE(confirmed.merging_child);
  EXPECT_TRUE(cache.peek(c, guard).value()->update->is_free());
}

TEST(TreeTest, UnchangedWritesWriteNothing) {
  TreeFixture t;
  ASSERT_TRUE(t.tree->insert(bytes("a"), IVec("1")));
  // The page's timestamp shows whether a write took place: it must be the same after storing an
  // equal value and after removing an absent key.
  const uint64_t ts = t.page(2)->ts();
  auto again = t.tree->insert(bytes("a"), IVec("1"));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, IVec("1"));
  auto absent = t.tree->remove(bytes("b"));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  EXPECT_EQ(t.page(2)->ts(), ts);

  auto replaced = t.tree->insert(bytes("a"), IVec("2"));
  EXPECT_EQ(*replaced, IVec("1"));
  EXPECT_EQ(*t.tree->get(bytes("a")), IVec("2"));
  EXPECT_EQ(*t.tree->remove(bytes("a")), IVec("2"));
  EXPECT_FALSE(t.tree->get(bytes("a"))->has_value());
  // The empty key is an ordinary key. It belongs to the leftmost leaf, whose lower bound is empty
  // too.
  ASSERT_TRUE(t.tree->insert(bytes(""), IVec("empty key")));
  EXPECT_EQ(*t.tree->get(bytes("")), IVec("empty key"));
}

TEST(TreeTest, TheDebugDumpListsEachLevelLeftToRight) {
  TreeFixture t;
  t.insert(0, 17);
  t.descend(0);
  auto guard = ebr::pin();
  // The node texts come from the same function that the dump is compared with, so this checks the
  // levels, the order and the indentation, not how a node is printed.
  auto node = [&](PageId pid) { return debug_string((*t.fx.cache->get(pid, guard))->as_node()); };
  const std::string expected = fmt::format(
      "Tree: \n\t{}\tlevel 0:\n\t\t3: {}\n\n\tlevel 1:\n\t\t2: {}\n\t\t4: {}\n", t.fx.cache->debug_string(), node(3),
      node(2), node(4));
  EXPECT_EQ(t.tree->debug_string(), expected);
}

TEST(TreeTest, OpeningATreeAgainFindsItsRoot) {
  TreeFixture t;
  t.insert(0, 3);
  auto guard = ebr::pin();
  auto again = TreeInner::open(t.fx.cache, IVec("t"), guard);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->root(), 3u);
  EXPECT_EQ(*(*again)->get(bytes(key(1))), IVec("v" + key(1)));
  // Pages 0 to 3 exist after the first open. A maximum of 4 and an empty free list show that
  // opening again allocated nothing.
  EXPECT_EQ(t.fx.cache->debug_string(), "PageCache { max: 4 free: [] }\n");
}

}  // namespace
}  // namespace vellum
