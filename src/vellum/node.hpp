// Node, Data and Link: the tree's nodes, their entries and the partial
// updates ("links") that the page cache appends to a page and applies to the
// node in memory, with their byte encodings.
//
// The tree is a B-link tree: every node covers the key range [lo, hi) and
// knows its right sibling `next`. An empty `lo` is unbounded below, an empty
// `hi` unbounded above.
//
// Key prefix compression: all keys of a node share the first `prefix_len`
// bytes of `lo`, and the stored keys (and the keys of Set and Del links) leave
// them out. The full key of entry i is lo[0, prefix_len) + keys[i]. The prefix
// length of bounds (lo, hi) is the number of leading bytes they agree in,
// capped at 255; an empty `hi` gives 0.
//
// Invariants of every node (checked on decode, where a violation is
// Corruption, and by the operations, where it stops the process):
//   - keys strictly ascending; exactly one value/pointer per key;
//   - lo.size() >= prefix_len and hi.size() >= prefix_len (so an empty hi or
//     lo means prefix_len 0); lo < hi when both are non-empty;
//   - every full key lies in [lo, hi);
//   - an index node routes keys from keys[i] up to keys[i + 1] to pointers[i];
//     page id 0 is never a sibling or a child, so "none" encodes as 0.
//
// Thread-safety: a Node is a plain value with no hidden mutable state (no
// caches, no lazily built members). Its const members may run on one node
// from any number of threads at once, so the page cache publishes a node by
// putting it inside an immutable page record and swapping a pointer to that
// record in with one compare-and-swap. A published node is never changed
// again: writers copy it (one allocation per list; every key and value copy
// is an inline copy or one atomic reference increment, never a byte copy of
// a long key or value), change the copy with apply/split/parent_split, and
// publish the copy. The mutating members therefore require a node that the
// caller owns exclusively.
//
// Internal invariant failures (a link that cannot apply to this node, a key
// outside the node's range) stop the process with a fixed text; they guard
// what the tree code keeps, never what users store.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vellum/ivec.hpp"
#include "vellum/page_id.hpp"
#include "vellum/serialization.hpp"

namespace vellum {

// A lower or upper bound of a key range: Included(key), Excluded(key) or
// Unbounded.
class Bound {
 public:
  enum class Kind : uint8_t { Included, Excluded, Unbounded };

  static Bound included(IVec key) { return Bound(Kind::Included, std::move(key)); }
  static Bound excluded(IVec key) { return Bound(Kind::Excluded, std::move(key)); }
  static Bound unbounded() { return Bound(Kind::Unbounded, IVec()); }

  Kind kind() const { return kind_; }
  bool is_unbounded() const { return kind_ == Kind::Unbounded; }
  // The bound's key; empty for Unbounded.
  const IVec& key() const { return key_; }

  friend bool operator==(const Bound&, const Bound&) = default;

 private:
  Bound(Kind kind, IVec key) : kind_(kind), key_(std::move(key)) {}
  Kind kind_;
  IVec key_;
};

// A partial update of one node. The keys of Set and Del are node-relative:
// the full key without the first prefix_len bytes of the node they apply to.
class Link {
 public:
  // The numbers are the kind bytes of the encoding.
  enum class Kind : uint8_t {
    Set = 0,                   // leaf: insert or replace key -> value
    Del = 1,                   // leaf: remove key if present
    ParentMergeIntention = 2,  // index: record the child being merged
    ParentMergeConfirm = 3,    // index: remove the recorded child
    ChildMergeCap = 4,         // the merged child: freeze it
  };

  static Link set(IVec key, IVec value) { return Link(Kind::Set, std::move(key), std::move(value), 0); }
  static Link del(IVec key) { return Link(Kind::Del, std::move(key), IVec(), 0); }
  static Link parent_merge_intention(PageId child) { return Link(Kind::ParentMergeIntention, {}, {}, child); }
  static Link parent_merge_confirm() { return Link(Kind::ParentMergeConfirm, {}, {}, 0); }
  static Link child_merge_cap() { return Link(Kind::ChildMergeCap, {}, {}, 0); }

  Kind kind() const { return kind_; }
  const IVec& key() const { return key_; }      // Set, Del
  const IVec& value() const { return value_; }  // Set
  PageId child() const { return child_; }       // ParentMergeIntention

  friend bool operator==(const Link&, const Link&) = default;

 private:
  Link(Kind kind, IVec key, IVec value, PageId child)
      : kind_(kind), key_(std::move(key)), value_(std::move(value)), child_(child) {}
  Kind kind_;
  IVec key_;
  IVec value_;
  PageId child_;
};

// Entries of an index node: keys from keys[i] up to the next separator live
// under child page pointers[i].
struct Index {
  std::vector<IVec> keys;
  std::vector<PageId> pointers;
  friend bool operator==(const Index&, const Index&) = default;
};

// Entries of a leaf: the pairs (keys[i], values[i]).
struct Leaf {
  std::vector<IVec> keys;
  std::vector<IVec> values;
  friend bool operator==(const Leaf&, const Leaf&) = default;
};

class Data {
 public:
  Data() : v_(Leaf{}) {}
  Data(Index index) : v_(std::move(index)) {}
  Data(Leaf leaf) : v_(std::move(leaf)) {}
  // Copies and drops touch the count of every long key and value; they ask
  // for all of those cache lines before the first count changes. Writers
  // copy a node in order to change it, mostly by adding one entry, so a
  // copy has room for one more.
  Data(const Data& other) : v_(copy_with_room(other)) {}
  Data(Data&&) noexcept = default;
  Data& operator=(const Data& other) {
    if (this != &other) {
      other.prefetch_counts();
      prefetch_counts();
      v_ = other.v_;
    }
    return *this;
  }
  Data& operator=(Data&&) noexcept = default;
  ~Data() { prefetch_counts(); }

  bool is_leaf() const { return std::holds_alternative<Leaf>(v_); }
  bool is_index() const { return std::holds_alternative<Index>(v_); }
  // Each requires the matching variant (an invariant failure otherwise).
  const Leaf& leaf() const;
  Leaf& leaf();
  const Index& index() const;
  Index& index();

  // The stored (node-relative) keys of either variant.
  const std::vector<IVec>& keys() const;
  size_t len() const { return keys().size(); }

  friend bool operator==(const Data&, const Data&) = default;

 private:
  void prefetch_counts() const noexcept;
  static std::variant<Index, Leaf> copy_with_room(const Data& other);

  std::variant<Index, Leaf> v_;
};

struct Node {
  uint8_t prefix_len = 0;
  std::optional<PageId> next;           // right sibling; none at a level's right end
  std::optional<PageId> merging_child;  // index: the child being merged away
  bool merging = false;                 // set by ChildMergeCap; takes no more links
  IVec lo;                              // full lower bound; empty = unbounded
  IVec hi;                              // full exclusive upper bound; empty = unbounded
  Data data;

  bool is_leaf() const { return data.is_leaf(); }
  size_t len() const { return data.len(); }

  // Index node: (position, pointers[position]) of the child whose separator
  // is the greatest one <= key.
  std::pair<size_t, PageId> index_next_node(Bytes key) const;

  struct KvRef {
    const IVec& key;    // node-relative
    const IVec& value;
  };
  // Leaf: the stored entry whose full key equals `key`.
  std::optional<KvRef> leaf_pair_for_key(Bytes key) const;

  // Leaf, key in [lo, hi): the node-relative key that a Set or Del link for
  // `key` must carry, and the current value if the key is present.
  std::pair<IVec, std::optional<IVec>> node_kv_pair(Bytes key) const;

  // Key in [lo, hi): the key without its first prefix_len bytes.
  Bytes prefix_encode(Bytes key) const;

  // Applies one link in place (exclusive node only).
  void apply(const Link& link);

  // A copy of this node with `link` applied: the same node as copying and
  // then applying, but a Set on a leaf copies the entries once, straight
  // into lists of the new length.
  Node with_link(const Link& link) const;

  // Whether apply(link) would keep every invariant it checks. A link read
  // from disk that this refuses is corrupt and must not be applied.
  bool accepts(const Link& link) const;

  // What the tree's descent and merge rely on beyond a node's own
  // invariants, so that a node read from disk that breaks them is corrupt
  // rather than a reason to stop: a finite hi has a right sibling; an index
  // node has a child for every key of its range (keys[0] is lo) and its
  // merging child, if any, among its children but not the first; only index
  // nodes that are not merging themselves have a merging child.
  bool fits_tree() const;

  // Splits a node of at least 3 entries (exclusive node only): this node
  // keeps the first n / 2 + 1 entries, gets hi = separator and next = none
  // (the caller points next at the right node's page once it exists); the
  // returned right node gets the rest, lo = separator and the old hi and
  // next. A leaf's separator is the shortest prefix of the right part's first
  // key that is above the left part's last key; an index node's is the right
  // part's first key.
  Node split();

  // Merges `right`, this node's right sibling (hi == right.lo), into a copy
  // of this node and returns it.
  Node merge(const Node& right) const;

  // Index node (exclusive): adds the child of a split under its full
  // separator. False, and no change, when the separator is already present
  // (another thread installed the same split).
  bool parent_split(Bytes separator, PageId child);

  // Leaf: the first (full key, value) at or after `bound` (after it for
  // Excluded) within this leaf, or none.
  std::optional<std::pair<IVec, IVec>> successor(const Bound& bound) const;
  // Leaf: the position of that entry; len() when there is none.
  size_t successor_position(const Bound& bound) const;
  // Leaf: the full key and the value of entry `pos` (below len()).
  std::pair<IVec, IVec> entry_at(size_t pos) const;

  // Whether this node's lo covers the lower bound.
  bool contains_lower_bound(const Bound& bound, bool forward) const;

  // The whole node encoded, in a vector of exactly serialized_size bytes.
  std::vector<uint8_t> serialize() const;

  friend bool operator==(const Node&, const Node&) = default;

 private:
  // The checks apply makes before changing anything.
  void check_unmerged() const;
  void check_set(const Link& link) const;
};

// The prefix length of node bounds (lo, hi): leading bytes in common, capped
// at 255; 0 for an empty hi.
uint8_t bounds_prefix_len(Bytes lo, Bytes hi);

template <>
struct Serialize<Node> {
  static uint64_t serialized_size(const Node& node);
  static void serialize_into(const Node& node, MutBytes& out);
  static StoreResult<Node> deserialize(Bytes& in);
};

template <>
struct Serialize<Data> {
  static uint64_t serialized_size(const Data& data);
  static void serialize_into(const Data& data, MutBytes& out);
  static StoreResult<Data> deserialize(Bytes& in);
};

template <>
struct Serialize<Link> {
  static uint64_t serialized_size(const Link& link);
  static void serialize_into(const Link& link, MutBytes& out);
  static StoreResult<Link> deserialize(Bytes& in);
};

// Debug texts, e.g. Node { prefix_len: 0, next: None, merging_child: Some(7),
// merging: false, lo: [], hi: [104], data: Leaf(Leaf { keys: [], values: [] }) },
// Set([97], [98]), ChildMergeCap, Included([97]).
std::string debug_string(const Node& node);
std::string debug_string(const Data& data);
std::string debug_string(const Link& link);
std::string debug_string(const Bound& bound);
std::ostream& operator<<(std::ostream& os, const Node& node);
std::ostream& operator<<(std::ostream& os, const Link& link);
std::ostream& operator<<(std::ostream& os, const Bound& bound);

}  // namespace vellum
