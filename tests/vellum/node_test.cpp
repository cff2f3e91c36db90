// The node model: prefix compression, links, split, merge, parent split and
// the lookups that descent and iteration build on.
#include "vellum/node.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vellum {
namespace {

using Strings = std::vector<std::string>;

IVec iv(std::string_view s) { return IVec(s); }
// The view borrows the characters of s, so a temporary such as shared + "a" may only be used
// within the same full expression.
Bytes b(std::string_view s) { return IVec::as_bytes(s); }
std::string str(const IVec& v) { return std::string(v.as_string_view()); }

// A leaf over [lo, hi) holding the given full keys, each with the value
// "v:" + key; stored keys leave out the bounds' shared prefix.
Node leaf(std::string lo, std::string hi, const Strings& full_keys) {
  Node node;
  node.lo = iv(lo);
  node.hi = iv(hi);
  // The bounds alone set the prefix length: "pan" and "pat" give 2 even when all the keys begin
  // with "pan".
  node.prefix_len = bounds_prefix_len(b(lo), b(hi));
  Leaf entries;
  for (const std::string& key : full_keys) {
    // Keys go in as given, so callers list them in ascending order. A key shorter than the prefix
    // would make substr throw.
    entries.keys.push_back(iv(std::string_view(key).substr(node.prefix_len)));
    entries.values.push_back(iv("v:" + key));
  }
  node.data = std::move(entries);
  return node;
}

// An index over [lo, hi) with one child page per key, keys and pointers running in parallel. Keys
// are given in full and in order; the first is normally lo itself, so that each key in range has a
// separator at or below it.
Node index(std::string lo, std::string hi, const std::vector<std::pair<std::string, PageId>>& children) {
  Node node;
  node.lo = iv(lo);
  node.hi = iv(hi);
  node.prefix_len = bounds_prefix_len(b(lo), b(hi));
  Index entries;
  for (const auto& [key, pid] : children) {
    entries.keys.push_back(iv(std::string_view(key).substr(node.prefix_len)));
    entries.pointers.push_back(pid);
  }
  node.data = std::move(entries);
  return node;
}

Strings stored_keys(const Node& node) {
  Strings out;
  for (const IVec& key : node.data.keys()) out.push_back(str(key));
  return out;
}

// Rebuilds the full keys by putting back the first prefix_len bytes of lo, so a prefix length that
// disagrees with the stored keys shows up as wrong keys here.
Strings full_keys(const Node& node) {
  Strings out;
  const std::string prefix = str(node.lo).substr(0, node.prefix_len);
  for (const IVec& key : node.data.keys()) out.push_back(prefix + str(key));
  return out;
}

// Zero padding keeps byte order equal to numeric order up to k9999; without it k10 would sort
// before k9.
Strings numbered_keys(size_t n) {
  Strings keys;
  for (size_t i = 0; i < n; ++i) keys.push_back(fmt::format("k{:04}", i));
  return keys;
}

// Five entries split as three and two. The separator is the shortest prefix of "panel" that is
// still above "panda", which is "pane". The right half [pane, pat) still shares "pa", while the
// left half [pan, pane) now shares "pan", so its keys lose one more byte: "ncake" becomes "cake"
// and "n" becomes the empty key.
TEST(NodeSplit, WorkedExampleSeparatorAndPrefixes) {
  Node left = leaf("pan", "pat", {"pan", "pancake", "panda", "panel", "pantry"});
  left.next = 42;
  ASSERT_EQ(left.prefix_len, 2);
  ASSERT_EQ(stored_keys(left), (Strings{"n", "ncake", "nda", "nel", "ntry"}));

  const Node right = left.split();

  EXPECT_EQ(str(right.lo), "pane");
  EXPECT_EQ(str(right.hi), "pat");
  EXPECT_EQ(right.prefix_len, 2);
  EXPECT_EQ(right.next, 42u);
  EXPECT_EQ(stored_keys(right), (Strings{"nel", "ntry"}));
  EXPECT_EQ(str(right.data.leaf().values[0]), "v:panel");

  EXPECT_EQ(str(left.lo), "pan");
  EXPECT_EQ(str(left.hi), "pane");
  EXPECT_EQ(left.prefix_len, 3);
  // The right half took over the old sibling link. Its own page id is not known to split, so the
  // left link stays empty until the caller sets it.
  EXPECT_EQ(left.next, std::nullopt);
  EXPECT_EQ(stored_keys(left), (Strings{"", "cake", "da"}));
  EXPECT_EQ(full_keys(left), (Strings{"pan", "pancake", "panda"}));
}

// The left half gets n / 2 + 1 entries: 3 gives 2 and 1, 17 gives 9 and 8, 257 gives 129 and 128.
// Two entries would leave the right half empty, which fits split's demand for at least three.
TEST(NodeSplit, LeftKeepsOneMoreThanHalf) {
  struct Case {
    size_t n, left, right;
    bool leaf;
  };
  for (const Case c : {Case{3, 2, 1, true}, Case{17, 9, 8, true}, Case{257, 129, 128, false}}) {
    SCOPED_TRACE(c.n);
    const Strings keys = numbered_keys(c.n);
    Node node;
    if (c.leaf) {
      node = leaf("", "", keys);
    } else {
      std::vector<std::pair<std::string, PageId>> children;
      // The first separator is empty to match lo. Child ids count up from 100, so an id tells its
      // old position: with 257 children the right half must begin with page 100 + 129 = 229.
      for (size_t i = 0; i < keys.size(); ++i) children.emplace_back(i == 0 ? "" : keys[i], 100 + i);
      node = index("", "", children);
    }
    const Node right = node.split();
    EXPECT_EQ(node.len(), c.left);
    EXPECT_EQ(right.len(), c.right);
    EXPECT_EQ(node.hi, right.lo);
    // An index separator is the right half's first key, unshortened.
    if (!c.leaf) {
      EXPECT_EQ(str(right.lo), keys[c.left]);
      EXPECT_EQ(right.data.index().pointers.front(), 100 + c.left);
    }
  }
}

TEST(NodeSplit, SeparatorIsShortestPrefixAboveTheLeftKey) {
  // The left part's last key is a proper prefix of the right part's first.
  Node node = leaf("", "", {"aa", "ab", "abcd"});
  const Node right = node.split();
  // The common part "ab" is the left key itself and so not above it. One more byte of "abcd" gives
  // "abc", which is above "ab" and not above "abcd".
  EXPECT_EQ(str(right.lo), "abc");
  EXPECT_EQ(full_keys(right), Strings{"abcd"});
  EXPECT_EQ(str(node.hi), "abc");
}

TEST(NodeSplit, RightmostNodeKeepsPrefixZeroOnTheRight) {
  // An empty hi means no upper bound, and such a node has no shared prefix even though each key
  // here starts with "m".
  Node node = leaf("m", "", {"ma", "mb", "mc", "md"});
  ASSERT_EQ(node.prefix_len, 0);
  const Node right = node.split();
  EXPECT_TRUE(right.hi.empty());
  EXPECT_EQ(right.prefix_len, 0);
  EXPECT_EQ(stored_keys(right), Strings{"md"});
  // The left half now has both bounds and compresses on them.
  EXPECT_EQ(str(node.hi), "md");
  EXPECT_EQ(node.prefix_len, 1);
  EXPECT_EQ(stored_keys(node), (Strings{"a", "b", "c"}));
}

// Common bytes are counted up to 255 and no further, so 254, 255 and 300 of them give 254, 255 and
// 255. Whatever exceeds the cap stays in the stored keys: with 300 shared bytes, 45 remain in
// front of each.
TEST(NodePrefix, LengthIsCappedAt255) {
  const std::string shared(300, 'x');
  EXPECT_EQ(bounds_prefix_len(b(shared + "a"), b(shared + "b")), 255);
  EXPECT_EQ(bounds_prefix_len(b(std::string(255, 'x') + "a"), b(std::string(255, 'x') + "b")), 255);
  EXPECT_EQ(bounds_prefix_len(b(std::string(254, 'x') + "a"), b(std::string(254, 'x') + "b")), 254);
  EXPECT_EQ(bounds_prefix_len(b("abc"), b("")), 0);
  EXPECT_EQ(bounds_prefix_len(b(""), b("abc")), 0);
  EXPECT_EQ(bounds_prefix_len(b("ab"), b("abc")), 2);

  Node node = leaf(shared + "a", shared + "z", {shared + "b", shared + "c", shared + "d"});
  EXPECT_EQ(node.prefix_len, 255);
  EXPECT_EQ(stored_keys(node).front(), std::string(45, 'x') + "b");
  const Node right = node.split();
  EXPECT_EQ(right.prefix_len, 255);
  EXPECT_EQ(full_keys(right), Strings{shared + "d"});
  EXPECT_EQ(full_keys(node), (Strings{shared + "b", shared + "c"}));
}

// Split followed by merge must lose nothing. The nodes cover a prefix that grows on the left half,
// an open hi, no bounds at all, a capped prefix and an index.
TEST(NodeMerge, MergingTheHalvesOfASplitGivesBackTheNode) {
  const std::string shared(300, 'x');
  std::vector<std::pair<std::string, PageId>> children;
  for (const std::string& key : numbered_keys(257)) children.emplace_back(key, 1000 + children.size());
  // An index without a lower bound needs an empty first key; "k0000" would leave the keys below it
  // without a child.
  children.front().first = "";

  std::vector<Node> nodes = {
      leaf("pan", "pat", {"pan", "pancake", "panda", "panel", "pantry"}),
      leaf("m", "", {"ma", "mb", "mc", "md"}),
      leaf("", "", numbered_keys(17)),
      leaf(shared + "a", shared + "z", {shared + "b", shared + "c", shared + "d"}),
      index("", "", children),
  };
  // Split moves this link to the right half, and merge has to bring it back from there, in place
  // of the 5 set on the left half below.
  nodes[0].next = 77;
  for (const Node& original : nodes) {
    SCOPED_TRACE(debug_string(original.lo));
    Node left = original;
    const Node right = left.split();
    left.next = 5;  // the right half's page, as the tree would set it
    EXPECT_EQ(left.merge(right), original);
  }
}

TEST(NodeMerge, ReencodesBothSidesToTheWiderRange) {
  // Left [ka, kb) and right [kb, l): the merged range [ka, l) shares no prefix.
  const Node left = leaf("ka", "kb", {"ka", "kaz"});
  const Node right = leaf("kb", "l", {"kb", "kc"});
  ASSERT_EQ(left.prefix_len, 1);
  ASSERT_EQ(right.prefix_len, 0);
  const Node merged = left.merge(right);
  EXPECT_EQ(merged.prefix_len, 0);
  // The left side stored "a" and "az" under the prefix "k". With the prefix down to 0 they must
  // get that byte back, or they would turn into different keys.
  EXPECT_EQ(stored_keys(merged), (Strings{"ka", "kaz", "kb", "kc"}));
  EXPECT_EQ(str(merged.hi), "l");
  EXPECT_EQ(str(merged.data.leaf().values[3]), "v:kc");
}

// Link keys are in the node's stored form, without "pa": "ndz" stands for "pandz".
// leaf_pair_for_key takes the full key instead, hence "panda" in the check below.
TEST(NodeApply, SetAndDelOnALeaf) {
  const Node base = leaf("pan", "pat", {"panda", "pane"});  // stored nda, ne
  struct Case {
    std::string what;
    Link link;
    Strings keys;
    // No case removes "panda", so its value can be looked up after each link and shows whether
    // keys and values still line up.
    std::string value_of_nda;
  };
  const std::vector<Case> cases = {
      {"insert between", Link::set(iv("ndz"), iv("new")), {"nda", "ndz", "ne"}, "v:panda"},
      {"insert first", Link::set(iv("n"), iv("new")), {"n", "nda", "ne"}, "v:panda"},
      {"insert last", Link::set(iv("nz"), iv("new")), {"nda", "ne", "nz"}, "v:panda"},
      {"replace keeps the count", Link::set(iv("nda"), iv("new")), {"nda", "ne"}, "new"},
      {"delete present", Link::del(iv("ne")), {"nda"}, "v:panda"},
      {"delete missing changes nothing", Link::del(iv("nb")), {"nda", "ne"}, "v:panda"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node node = base;
    node.apply(c.link);
    EXPECT_EQ(stored_keys(node), c.keys);
    const auto pair = node.leaf_pair_for_key(b("panda"));
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(str(pair->value), c.value_of_nda);
    // The writers' one-pass copy gives the same node and leaves its source be.
    EXPECT_EQ(base.with_link(c.link), node);
    EXPECT_EQ(base, leaf("pan", "pat", {"panda", "pane"}));
  }
}

// A merge takes two links: the intention records the child, and the confirm removes that child's
// key and pointer and clears the record. Pages 10, 11 and 12 cover the first, middle and last
// position.
TEST(NodeApply, MergeLinksRecordAndRemoveTheChild) {
  for (const PageId child : {PageId{10}, PageId{11}, PageId{12}}) {
    SCOPED_TRACE(child);
    Node parent = index("", "", {{"", 10}, {"g", 11}, {"m", 12}});
    parent.apply(Link::parent_merge_intention(child));
    EXPECT_EQ(parent.merging_child, child);
    parent.apply(Link::parent_merge_confirm());
    EXPECT_EQ(parent.merging_child, std::nullopt);
    EXPECT_EQ(parent.len(), 2u);
    const auto& pointers = parent.data.index().pointers;
    EXPECT_EQ(std::find(pointers.begin(), pointers.end(), child), pointers.end());
  }
  // Removing the first entry takes its key along.
  Node parent = index("", "", {{"", 10}, {"g", 11}});
  parent.apply(Link::parent_merge_intention(10));
  parent.apply(Link::parent_merge_confirm());
  // With the empty key gone, nothing in this node covers keys below "g". fits_tree refuses an
  // index that is merging its first child, before it comes to this.
  EXPECT_EQ(stored_keys(parent), Strings{"g"});

  Node child = leaf("g", "m", {"h"});
  child.apply(Link::child_merge_cap());
  EXPECT_TRUE(child.merging);
}

// parent_split takes the full separator and the page id of the new child. If the separator is
// already present it returns false and leaves the node as it was; otherwise it inserts both in key
// order and returns true.
TEST(NodeParentSplit, InsertsInOrderOrReportsTheDeepRace) {
  Node parent = index("", "", {{"", 2}, {"m", 3}});
  const Node before = parent;
  EXPECT_FALSE(parent.parent_split(b("m"), 9));
  EXPECT_EQ(parent, before);

  EXPECT_TRUE(parent.parent_split(b("g"), 9));
  EXPECT_EQ(stored_keys(parent), (Strings{"", "g", "m"}));
  // The pointer must go in at the same position as its key. Appended instead, page 9 would be
  // reached for keys from "m" on.
  EXPECT_EQ(parent.data.index().pointers, (std::vector<PageId>{2, 9, 3}));

  EXPECT_TRUE(parent.parent_split(b("z"), 8));
  EXPECT_EQ(parent.data.index().pointers.back(), 8u);

  // Below every key: at the front. With a prefix: stored without it.
  Node right_half = index("pan", "pat", {{"pane", 4}});
  EXPECT_TRUE(right_half.parent_split(b("pan"), 6));
  EXPECT_TRUE(right_half.parent_split(b("pant"), 7));
  EXPECT_EQ(stored_keys(right_half), (Strings{"n", "ne", "nt"}));
  EXPECT_EQ(right_half.data.index().pointers, (std::vector<PageId>{6, 4, 7}));
}

// The result pairs the entry's position with its child page. In stored form "pand" is "nd", which
// lies between "n" and "ne", so it goes to position 0 and page 5.
TEST(NodeLookup, IndexRoutesToTheGreatestSeparatorAtOrBelowTheKey) {
  const Node root = index("", "", {{"", 2}, {"g", 3}, {"m", 4}});
  const Node prefixed = index("pan", "pat", {{"pan", 5}, {"pane", 6}});
  struct Case {
    const Node* node;
    std::string key;
    size_t pos;
    PageId child;
  };
  for (const Case& c : std::vector<Case>{{&root, "", 0, 2}, {&root, "a", 0, 2}, {&root, "g", 1, 3},
                                         {&root, "ga", 1, 3}, {&root, "zzz", 2, 4},
                                         {&prefixed, "pan", 0, 5}, {&prefixed, "pand", 0, 5},
                                         {&prefixed, "pane", 1, 6}, {&prefixed, "pasta", 1, 6}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.node->index_next_node(b(c.key)), std::make_pair(c.pos, c.child));
  }
}

// For an absent key leaf_pair_for_key finds nothing, while node_kv_pair still returns the encoded
// key, with no value. That key is in the form apply expects, so a link for a new entry can be
// built from it.
TEST(NodeLookup, LeafPairAndTheKeyALinkMustCarry) {
  const Node node = leaf("pan", "pat", {"pan", "panda"});
  const auto found = node.leaf_pair_for_key(b("panda"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(str(found->key), "nda");
  EXPECT_EQ(str(found->value), "v:panda");
  EXPECT_FALSE(node.leaf_pair_for_key(b("pane")).has_value());
  EXPECT_FALSE(leaf("", "", {}).leaf_pair_for_key(b("a")).has_value());

  auto [key, value] = node.node_kv_pair(b("panda"));
  EXPECT_EQ(str(key), "nda");
  EXPECT_EQ(value, iv("v:panda"));
  std::tie(key, value) = node.node_kv_pair(b("pane"));
  EXPECT_EQ(str(key), "ne");
  EXPECT_EQ(value, std::nullopt);
  EXPECT_EQ(node.prefix_encode(b("pane")).size(), 2u);
}

// Bounds are full keys and the entry comes back with its full key, unlike leaf_pair_for_key, which
// returns the stored one. No result means that this leaf holds nothing more past the bound; an
// included bound above hi stops the process instead.
TEST(NodeSuccessor, FirstEntryAtOrAfterTheBound) {
  const Node node = leaf("pan", "pat", {"pan", "panda", "pane"});
  struct Case {
    Bound bound;
    std::optional<std::string> key;
  };
  const std::vector<Case> cases = {
      {Bound::unbounded(), "pan"},
      {Bound::included(iv("pa")), "pan"},  // below lo: the first entry
      {Bound::excluded(iv("pa")), "pan"},  // below lo, and lo is not excluded
      {Bound::included(iv("pan")), "pan"},
      {Bound::excluded(iv("pan")), "panda"},
      {Bound::included(iv("panc")), "panda"},
      {Bound::excluded(iv("panda")), "pane"},
      {Bound::excluded(iv("pane")), std::nullopt},  // the leaf's last key
      {Bound::included(iv("panz")), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(debug_string(c.bound));
    const auto entry = node.successor(c.bound);
    if (!c.key) {
      EXPECT_EQ(entry, std::nullopt);
      continue;
    }
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(str(entry->first), *c.key);
    EXPECT_EQ(str(entry->second), "v:" + *c.key);
  }
}

// Only lo is compared, so included "z" passes although [m, t) ends before it. An unbounded start
// needs an empty lo. Direction matters when an excluded bound equals lo: going forward from "m"
// the node still holds the keys after it, but going backward the wanted keys lie below "m", in
// another node.
TEST(NodeBounds, ContainsLowerBound) {
  const Node inner = leaf("m", "t", {});
  const Node whole = leaf("", "", {});
  struct Case {
    const Node* node;
    Bound bound;
    bool forward;
    bool expected;
  };
  const std::vector<Case> cases = {
      {&inner, Bound::unbounded(), true, false},     {&whole, Bound::unbounded(), true, true},
      {&inner, Bound::unbounded(), false, false},    {&whole, Bound::unbounded(), false, true},
      {&inner, Bound::included(iv("m")), true, true}, {&inner, Bound::included(iv("a")), true, false},
      {&inner, Bound::included(iv("z")), true, true}, {&inner, Bound::excluded(iv("m")), true, true},
      {&inner, Bound::excluded(iv("m")), false, false}, {&inner, Bound::excluded(iv("n")), false, true},
      {&inner, Bound::excluded(iv("a")), true, false}, {&whole, Bound::excluded(iv("")), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(debug_string(c.bound) + (c.forward ? " forward" : " backward") + " lo " + str(c.node->lo));
    EXPECT_EQ(c.node->contains_lower_bound(c.bound, c.forward), c.expected);
  }
}

// EXPECT_DEATH runs each call in a child process, so a stop there leaves the later cases
// untouched. The message is a regular expression matched against standard error, which is why the
// braces and parentheses in the longer one are escaped.
TEST(NodeInvariantDeathTest, BrokenCallsStopWithTheirMessage) {
  struct Case {
    // Wrapped in a function so that the call runs inside EXPECT_DEATH and not while the table is
    // built.
    std::function<void()> call;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[] { (void)leaf("", "", {"a"}).index_next_node(b("a")); }, "index_next_node called on leaf"},
      {[] { (void)index("", "", {{"g", 2}}).index_next_node(b("a")); }, "failed to traverse index"},
      {[] { (void)index("", "", {{"", 2}}).leaf_pair_for_key(b("a")); }, "leaf_pair_for_key called on index node"},
      {[] { index("", "", {{"", 2}}).apply(Link::set(iv("a"), iv("b"))); }, "tried to Set a value to an index"},
      {[] { index("", "", {{"", 2}}).apply(Link::del(iv("a"))); }, "tried to attach a Del to an Index chain"},
      {[] {
         Node n = index("", "", {{"", 2}, {"g", 3}});
         n.apply(Link::parent_merge_intention(3));
         n.apply(Link::parent_merge_intention(2));
       },
       "trying to merge ParentMergeIntention\\(2\\) into node Node \\{ .*merging_child: Some\\(3\\).* \\} "
       "which is already merging another child"},
      {[] {
         // Set by hand so that a child is recorded and the leaf data is the only thing wrong with
         // the confirm.
         Node n = leaf("", "", {"a"});
         n.merging_child = 4;
         n.apply(Link::parent_merge_confirm());
       },
       "parent_merge_confirm called on leaf data"},
      {[] {
         Node n = leaf("", "", {"a"});
         n.apply(Link::child_merge_cap());
         n.apply(Link::del(iv("a")));
       },
       "somehow a link was applied to a node after it was merged"},
      {[] { (void)leaf("", "", {"a"}).parent_split(b("m"), 3); }, "tried to attach a ParentSplit to a Leaf chain"},
      {[] { (void)leaf("a", "m", {"a"}).merge(index("m", "", {{"m", 2}})); }, "Can't merge incompatible Data!"},
      {[] { leaf("a", "m", {"a"}).apply(Link::set(iv("m"), iv("x"))); }, "is not below the node's hi"},
      {[] { (void)leaf("a", "m", {"a"}).with_link(Link::set(iv("m"), iv("x"))); }, "is not below the node's hi"},
      {[] {
         Node n = leaf("", "", {"a"});
         n.apply(Link::child_merge_cap());
         (void)n.with_link(Link::set(iv("b"), iv("x")));
       },
       "somehow a link was applied to a node after it was merged"},
      {[] { (void)leaf("b", "m", {"b"}).node_kv_pair(b("a")); }, "is below the node's lo"},
      {[] { (void)leaf("b", "m", {"b"}).successor(Bound::included(iv("n"))); }, "is not below the node's hi"},
      {[] { (void)leaf("", "", {"a", "b"}).split(); }, "split needs at least 3 entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_DEATH(c.call(), c.message);
  }
}

// accepts() must refuse exactly the links whose apply() would stop the
// process, since links read from disk are checked with it first.
TEST(NodeTest, AcceptsTheLinksThatApplyCanTake) {
  Node capped = leaf("", "", {"a"});
  capped.apply(Link::child_merge_cap());
  Node parent = index("", "", {{"", 2}, {"m", 3}});
  Node merging_parent = parent;
  merging_parent.apply(Link::parent_merge_intention(3));
  Node stray_parent = parent;
  // apply records an intention even for a page that is not among the children. The mismatch
  // matters at the confirm, which accepts has to refuse.
  stray_parent.apply(Link::parent_merge_intention(9));
  struct Case {
    const char* name;
    Node node;
    Link link;
    bool accepted;
  };
  // A Set is checked against hi but a Del is not: deleting the absent "zz" above hi "m" changes
  // nothing, so it is accepted.
  const Case cases[] = {
      {"set in range", leaf("a", "m", {"a"}), Link::set(iv("b"), iv("x")), true},
      {"set at hi", leaf("a", "m", {"a"}), Link::set(iv("m"), iv("x")), false},
      {"set on index", parent, Link::set(iv("b"), iv("x")), false},
      {"del on leaf", leaf("a", "m", {"a"}), Link::del(iv("zz")), true},
      {"del on index", parent, Link::del(iv("b")), false},
      {"any link after the cap", capped, Link::del(iv("a")), false},
      {"cap after the cap", capped, Link::child_merge_cap(), false},
      {"intention", parent, Link::parent_merge_intention(3), true},
      {"second intention", merging_parent, Link::parent_merge_intention(2), false},
      {"intention for page 0", parent, Link::parent_merge_intention(0), false},
      {"confirm", merging_parent, Link::parent_merge_confirm(), true},
      {"confirm without intention", parent, Link::parent_merge_confirm(), false},
      {"confirm of a stranger", stray_parent, Link::parent_merge_confirm(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.node.accepts(c.link), c.accepted) << c.name;
    // A refused link would end the test process, so only accepted ones are applied. Getting past
    // apply is itself the check.
    if (c.accepted) {
      Node copy = c.node;
      copy.apply(c.link);
    }
  }
}

TEST(NodeTest, FitsTreeDescribesWhatDescentAndMergeRelyOn) {
  // A finite hi means that keys from "m" on live elsewhere, so the node needs a right sibling to
  // pass them to.
  Node sibling_less = leaf("a", "m", {"a"});
  Node with_sibling = sibling_less;
  with_sibling.next = 7;
  Node leaf_parent = leaf("", "", {"a"});
  leaf_parent.merging_child = 4;
  Node merging = index("", "", {{"", 2}, {"m", 3}});
  merging.merging_child = 3;
  Node first_child_merging = merging;
  // The first child has no left neighbour in this parent that could absorb it.
  first_child_merging.merging_child = 2;
  Node stranger_merging = merging;
  stranger_merging.merging_child = 9;
  Node capped_parent = merging;
  capped_parent.merging = true;
  // Key "b" lies in this node's range yet below its first separator, so index_next_node would fail
  // to route it.
  Node gap = index("a", "", {{"c", 2}});
  struct Case {
    const char* name;
    // Brace initialization of the array below keeps the temporary empty index alive as long as the
    // array. In a std::vector of cases this reference would dangle.
    const Node& node;
    bool fits;
  };
  const Case cases[] = {
      {"finite hi without a right sibling", sibling_less, false},
      {"finite hi with a right sibling", with_sibling, true},
      {"leaf with a merging child", leaf_parent, false},
      {"index merging its second child", merging, true},
      {"index merging its first child", first_child_merging, false},
      {"index merging a page it does not hold", stranger_merging, false},
      {"capped index with a merging child", capped_parent, false},
      {"index whose first key is above lo", gap, false},
      {"empty index", index("", "", {}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.node.fits_tree(), c.fits) << c.name;
}

}  // namespace
}  // namespace vellum
