/*
 * Works on one tree node at a time: it searches the node, applies links to it, splits and merges
 * it, and turns nodes and links into bytes and back. Stored keys and link keys lack the node's
 * first prefix_len bytes, so a full key is stripped before it is searched for, and split and merge
 * re-encode stored keys when the bounds change. A key and its value or child share one position in
 * two parallel lists, so an edit has to touch both. Operations stop on a broken precondition
 * through NODE_CHECK, while decoding reports corruption for input that breaks the same rules.
 */
#include "vellum/node.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/log.hpp"
#include "vellum/debug_text.hpp"
#include "vellum/invariant.hpp"
#include "vellum/prefetch.hpp"

// Like VELLUM_CHECK, with a message formatted only when the check fails.
#define NODE_CHECK(cond, ...)                                                              \
  do {                                                                                     \
    if (!(cond)) [[unlikely]]                                                              \
      ::vellum::invariant_failure(::fmt::format(__VA_ARGS__), __FILE__, __LINE__);         \
  } while (0)

namespace vellum {
namespace {

// These bytes are part of the encoding of Data: swapping the two values would make existing leaves
// decode as index nodes.
constexpr uint8_t kLeafKind = 0;
constexpr uint8_t kIndexKind = 1;
// Highest byte that link decoding accepts before casting it to Link::Kind; a kind with a larger
// value would be rejected as corrupt until this is raised.
constexpr uint8_t kMaxLinkKind = 4;

// Where a key is, or would be inserted, in ascending stored keys.
struct Search {
  bool found;
  // Can equal the number of keys when found is false, so it is a valid index only after a hit.
  size_t pos;
};

// Binary search keeping a base and a remaining size; a final comparison at the
// base gives the exact or the insertion position. Each step starts loading
// both keys the next step may probe, so that in a large index node the cache
// misses of consecutive steps overlap instead of queueing.
Search search(const std::vector<IVec>& keys, Bytes key) {
  size_t size = keys.size();
  if (size == 0) return {false, 0};
  size_t base = 0;
  // While base is above 0, keys[base] <= key holds. With keys b, d, f and key e: size 3 probes d
  // and moves base to 1, size 2 probes f and stays, and the final comparison of d with e gives
  // insertion position 2.
  while (size > 1) {
    const size_t half = size / 2;
    const size_t mid = base + half;
    // next_half is below size - half, so both prefetched positions lie inside the part of the list
    // still being searched.
    const size_t next_half = (size - half) / 2;
    prefetch(&keys[base + next_half]);
    prefetch(&keys[mid + next_half]);
    if (IVec::compare(keys[mid].as_slice(), key) <= 0) base = mid;
    // Takes off half on both outcomes. If base stays put and size is odd, mid remains a candidate
    // although it was already ruled out; that costs at most another comparison and keeps the loop
    // free of a second case.
    size -= half;
  }
  const auto c = IVec::compare(keys[base].as_slice(), key);
  if (c == 0) return {true, base};
  // If no key is <= the wanted one, base is still 0 and the answer is 0, before the first key.
  return {false, c < 0 ? base + 1 : base};
}

// Starts loading, all at once, what a search of the leaf and the read of
// the found value touch: the two lists, the bytes of every key kept out of
// line and the start of every value kept out of line (where its count is).
// Each would otherwise be a cache miss waiting for the one before it; a leaf
// holds a few dozen entries at most, so this is a few dozen lines.
void prefetch_leaf(const Leaf& leaf) {
  prefetch_bytes(leaf.keys.data(), leaf.keys.size() * sizeof(IVec));
  prefetch_bytes(leaf.values.data(), leaf.values.size() * sizeof(IVec));
  for (const IVec& key : leaf.keys) {
    if (!key.is_inline()) prefetch(key.data());
  }
  for (const IVec& value : leaf.values) {
    if (!value.is_inline()) prefetch(value.data());
  }
}

// Position of the greatest key <= `key`, none when every key is above it.
std::optional<size_t> binary_search_lub(const std::vector<IVec>& keys, Bytes key) {
  // A miss gives the insertion position, so the key just before it is the greatest smaller one.
  // With keys b and d, c inserts at 1 and yields 0, while a inserts at 0 and yields none.
  const Search s = search(keys, key);
  if (s.found) return s.pos;
  if (s.pos == 0) return std::nullopt;
  return s.pos - 1;
}

size_t common_prefix(Bytes a, Bytes b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

IVec concat(Bytes a, Bytes b) {
  // Keys are short: joined on the stack, the IVec's own buffer is the only
  // allocation.
  const size_t n = a.size() + b.size();
  uint8_t stack[256];
  std::vector<uint8_t> heap;
  uint8_t* out = stack;
  if (n > sizeof stack) {
    heap.resize(n);
    out = heap.data();
  }
  // An empty view may carry a null pointer, which memcpy must not receive even for a length of 0.
  if (!a.empty()) std::memcpy(out, a.data(), a.size());
  if (!b.empty()) std::memcpy(out + a.size(), b.data(), b.size());
  return IVec(Bytes(out, n));
}

// `key` without its first `len` bytes.
Bytes strip(Bytes key, size_t len) {
  // Checks the length only. That the dropped bytes really equal the node's prefix has to follow
  // from the key lying within the node's bounds.
  NODE_CHECK(key.size() >= len, "key {} is shorter than the node's prefix length {}",
             debug_string(key), len);
  return key.subspan(len);
}

// Re-encodes a key stored relative to prefix length `from` of `lo` as one
// relative to prefix length `to`: lo[0, from) + key, without its first `to`
// bytes.
IVec reencode(Bytes lo, size_t from, size_t to, const IVec& key) {
  // With lo abcd, going from prefix length 3 to 1 turns the stored key x into bcx, taking bc from
  // lo; going from 1 to 3 turns bcx back into x. Lengthening is valid only if the keys share the
  // longer prefix, because the bytes removed are not compared.
  if (from == to) return key;
  if (to < from) return concat(strip(lo.first(from), to), key.as_slice());
  return IVec(strip(key.as_slice(), to - from));
}

// The keys gain or lose the same leading bytes, so their order is kept and no new sort is needed.
void reencode_all(std::vector<IVec>& keys, Bytes lo, size_t from, size_t to) {
  if (from == to) return;
  for (IVec& key : keys) key = reencode(lo, from, to, key);
}

// The bound checks that every node satisfies; split and decode use them.
bool bounds_are_sound(const Node& node) {
  // An empty bound means the node is open on that side. Because the prefix must fit into both
  // bounds, a node with an open side can only have prefix length 0.
  if (node.lo.size() < node.prefix_len || node.hi.size() < node.prefix_len) return false;
  return node.lo.empty() || node.hi.empty() || node.lo < node.hi;
}

// Everything the operations rely on: sound bounds that share the prefix,
// one value or child per key, and keys ascending inside [lo, hi).
bool is_well_formed(const Node& node) {
  if (!bounds_are_sound(node)) return false;
  // Equal lengths are not enough: re-encoding takes prefix bytes from lo, so lo and hi must agree
  // on them.
  if (node.prefix_len != 0 && common_prefix(node.lo.as_slice(), node.hi.as_slice()) < node.prefix_len) {
    return false;
  }
  const std::vector<IVec>& keys = node.data.keys();
  const size_t values = node.is_leaf() ? node.data.leaf().values.size() : node.data.index().pointers.size();
  if (values != keys.size()) return false;
  // Strict order also rejects duplicates, of which a search could report only one.
  for (size_t i = 1; i < keys.size(); ++i) {
    if (!(keys[i - 1] < keys[i])) return false;
  }
  if (keys.empty()) return true;
  // Keys ascend, so the first and the last full key decide the range. The
  // stored keys follow the node's prefix, so comparing them with lo and hi
  // stripped of it is comparing full keys.
  const Bytes lo_rest = node.lo.as_slice().subspan(node.prefix_len);
  if (keys.front() < lo_rest) return false;
  // With lo abc, hi abf and prefix length 2, the stored keys must lie from c up to but not
  // including f. An open hi sets no limit.
  return node.hi.empty() || keys.back() < node.hi.as_slice().subspan(node.prefix_len);
}

void check_after_split(const Node& node) {
  // A split always creates a separator, which becomes the left node's hi and the right node's lo,
  // so neither half can be open on both sides.
  NODE_CHECK(!(node.lo.empty() && node.hi.empty()) && bounds_are_sound(node), "{}",
             debug_string(node));
}

template <class T, class F>
std::string debug_list(const std::vector<T>& items, F&& item_text) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ", ";
    out += item_text(items[i]);
  }
  out += ']';
  return out;
}

std::string debug_ivecs(const std::vector<IVec>& items) {
  return debug_list(items, [](const IVec& v) { return debug_string(v); });
}

StoreError corruption() { return StoreError::corruption(); }

}  // namespace

// ---------------------------------------------------------------------------
// Data

void Data::prefetch_counts() const noexcept {
  if (const auto* leaf = std::get_if<Leaf>(&v_)) {
    IVec::prefetch_counts(leaf->keys);
    IVec::prefetch_counts(leaf->values);
  } else {
    // Child pointers are plain page ids without a reference count, so an index has only its keys
    // to prefetch.
    IVec::prefetch_counts(std::get<Index>(v_).keys);
  }
}

// Copying the lists raises the reference count of every out-of-line key and value, hence the
// prefetch first. The spare slot lets one insertion into the copy proceed without a second
// allocation and move of the list.
std::variant<Index, Leaf> Data::copy_with_room(const Data& other) {
  other.prefetch_counts();
  const auto copy = [](auto& to, const auto& from) {
    to.reserve(from.size() + 1);
    to.assign(from.begin(), from.end());
  };
  if (const auto* leaf = std::get_if<Leaf>(&other.v_)) {
    Leaf result;
    copy(result.keys, leaf->keys);
    copy(result.values, leaf->values);
    return result;
  }
  const Index& index = std::get<Index>(other.v_);
  Index result;
  copy(result.keys, index.keys);
  copy(result.pointers, index.pointers);
  return result;
}

const Leaf& Data::leaf() const {
  VELLUM_CHECK(is_leaf(), "expected leaf data, found an index");
  return std::get<Leaf>(v_);
}
Leaf& Data::leaf() {
  VELLUM_CHECK(is_leaf(), "expected leaf data, found an index");
  return std::get<Leaf>(v_);
}
const Index& Data::index() const {
  VELLUM_CHECK(is_index(), "expected index data, found a leaf");
  return std::get<Index>(v_);
}
Index& Data::index() {
  VELLUM_CHECK(is_index(), "expected index data, found a leaf");
  return std::get<Index>(v_);
}
// Works for both kinds, unlike leaf() and index(), which stop on a mismatch; encoding and
// validation use it to treat keys alike.
const std::vector<IVec>& Data::keys() const {
  return is_leaf() ? std::get<Leaf>(v_).keys : std::get<Index>(v_).keys;
}

// ---------------------------------------------------------------------------
// Node operations

uint8_t bounds_prefix_len(Bytes lo, Bytes hi) {
  // Without an upper bound, keys above lo need not share a single byte with it, so nothing can be
  // left out.
  if (hi.empty()) return 0;
  // Every key in [lo, hi) starts with the bytes the two bounds share, so these can be dropped: abc
  // and abf give 2. The length is stored in one byte; with 300 shared bytes, 255 are dropped and
  // the other 45 stay in the keys.
  return static_cast<uint8_t>(std::min<size_t>(common_prefix(lo, hi), 255));
}

// Follows the child with the greatest separator <= key: with separators \"\" and m and children 3
// and 5, key h gives position 0 and page 3. The lookup fails only if the key is below the first
// separator, which fits_tree rules out for keys at or above lo.
std::pair<size_t, PageId> Node::index_next_node(Bytes key) const {
  NODE_CHECK(data.is_index(), "index_next_node called on leaf");
  const Index& index = data.index();
  const auto pos = binary_search_lub(index.keys, strip(key, prefix_len));
  NODE_CHECK(pos.has_value(), "failed to traverse index");
  return {*pos, index.pointers[*pos]};
}

std::optional<Node::KvRef> Node::leaf_pair_for_key(Bytes key) const {
  NODE_CHECK(data.is_leaf(), "leaf_pair_for_key called on index node");
  const Leaf& leaf = data.leaf();
  const Bytes suffix = strip(key, prefix_len);
  prefetch_leaf(leaf);
  const Search s = search(leaf.keys, suffix);
  if (!s.found) return std::nullopt;
  return KvRef{leaf.keys[s.pos], leaf.values[s.pos]};
}

// A missing key is returned as its stripped suffix without a value, so both outcomes give the key
// in the form in which the node stores it and links carry it.
std::pair<IVec, std::optional<IVec>> Node::node_kv_pair(Bytes key) const {
  // Called before the lookup because it checks the key against lo and hi; leaf_pair_for_key checks
  // only its length.
  const Bytes suffix = prefix_encode(key);
  if (auto pair = leaf_pair_for_key(key)) return {pair->key, pair->value};
  return {IVec(suffix), std::nullopt};
}

// The range check is what makes stripping correct: a key within bounds that share the prefix must
// start with that prefix too. With lo abc, hi abf and prefix length 2, abd becomes d.
Bytes Node::prefix_encode(Bytes key) const {
  NODE_CHECK(IVec::compare(lo.as_slice(), key) <= 0, "key {} is below the node's lo {}",
             debug_string(key), debug_string(lo));
  NODE_CHECK(hi.empty() || IVec::compare(key, hi.as_slice()) < 0,
             "key {} is not below the node's hi {}", debug_string(key), debug_string(hi));
  return strip(key, prefix_len);
}

// ChildMergeCap sets merging, and from then on the node's contents must stay as they are; apply
// and with_link both call this before changing or copying entries.
void Node::check_unmerged() const {
  NODE_CHECK(!merging, "somehow a link was applied to a node after it was merged");
}

void Node::check_set(const Link& link) const {
  // The link's key already lacks the prefix, so hi is stripped to match before the two are
  // compared.
  NODE_CHECK(hi.empty() || link.key() < strip(hi.as_slice(), prefix_len), "Set key {} is not below the node's hi {}",
             debug_string(link.key()), debug_string(hi));
  NODE_CHECK(data.is_leaf(), "tried to Set a value to an index");
}

// Leaves this node untouched and returns the changed one. A Set on a leaf takes its own path,
// which builds the new lists in a single pass instead of copying them and then shifting the tail;
// its checks and result must stay equal to those of apply.
Node Node::with_link(const Link& link) const {
  if (link.kind() != Link::Kind::Set || !is_leaf()) {
    Node copy = *this;
    copy.apply(link);
    return copy;
  }
  check_unmerged();
  check_set(link);
  const Leaf& leaf = data.leaf();
  const Search s = search(leaf.keys, link.key().as_slice());
  Leaf changed;
  if (s.found) {
    changed = leaf;
    changed.values[s.pos] = link.value();
  } else {
    IVec::prefetch_counts(leaf.keys);
    IVec::prefetch_counts(leaf.values);
    const auto at = static_cast<ptrdiff_t>(s.pos);
    // Copies the part before the position, the new item, then the rest: b, d with c at position 1
    // becomes b, c, d. Both lists are built with the same position, which keeps keys and values
    // paired.
    const auto copy_inserting = [at](const std::vector<IVec>& from, const IVec& item) {
      std::vector<IVec> to;
      to.reserve(from.size() + 1);
      to.insert(to.end(), from.begin(), from.begin() + at);
      to.push_back(item);
      to.insert(to.end(), from.begin() + at, from.end());
      return to;
    };
    changed.keys = copy_inserting(leaf.keys, link.key());
    changed.values = copy_inserting(leaf.values, link.value());
  }
  // Carries over every field by hand. A field added to Node must be listed here as well, or a Set
  // on a leaf would reset it to its default.
  return Node{.prefix_len = prefix_len,
              .next = next,
              .merging_child = merging_child,
              .merging = merging,
              .lo = lo,
              .hi = hi,
              .data = Data(std::move(changed))};
}

// Changes the node in place; its checks stop the process, so links of uncertain origin should be
// put to accepts first.
void Node::apply(const Link& link) {
  check_unmerged();
  switch (link.kind()) {
    case Link::Kind::Set: {
      check_set(link);
      Leaf& leaf = data.leaf();
      const Search s = search(leaf.keys, link.key().as_slice());
      if (s.found) {
        leaf.values[s.pos] = link.value();
      } else {
        // Both insertions use the one position found before either list changed, so the new pair
        // lines up.
        leaf.keys.insert(leaf.keys.begin() + static_cast<ptrdiff_t>(s.pos), link.key());
        leaf.values.insert(leaf.values.begin() + static_cast<ptrdiff_t>(s.pos), link.value());
      }
      return;
    }
    case Link::Kind::Del: {
      NODE_CHECK(data.is_leaf(), "tried to attach a Del to an Index chain");
      Leaf& leaf = data.leaf();
      const Search s = search(leaf.keys, link.key().as_slice());
      // Deleting an absent key is not an error and leaves the leaf unchanged.
      if (s.found) {
        leaf.keys.erase(leaf.keys.begin() + static_cast<ptrdiff_t>(s.pos));
        leaf.values.erase(leaf.values.begin() + static_cast<ptrdiff_t>(s.pos));
      }
      return;
    }
    case Link::Kind::ParentMergeIntention:
      NODE_CHECK(!merging_child.has_value(),
                 "trying to merge {} into node {} which is already merging another child",
                 debug_string(link), debug_string(*this));
      // The node encoding writes 0 for \"no merging child\", so a child with page id 0 would be
      // lost on a round trip.
      NODE_CHECK(link.child() != 0, "ParentMergeIntention names page 0");
      merging_child = link.child();
      return;
    // Completes the merge announced by ParentMergeIntention by removing the child and its
    // separator. With separators \"\", g, p and children 3, 5, 7, confirming child 5 leaves \"\",
    // p and 3, 7, so key h, which led to page 5, now leads to page 3, its left neighbour.
    case Link::Kind::ParentMergeConfirm: {
      NODE_CHECK(merging_child.has_value(), "ParentMergeConfirm on a node without a merging child");
      const PageId child = *merging_child;
      merging_child.reset();
      NODE_CHECK(data.is_index(), "parent_merge_confirm called on leaf data");
      Index& index = data.index();
      const auto it = std::find(index.pointers.begin(), index.pointers.end(), child);
      NODE_CHECK(it != index.pointers.end(), "merging child {} is not among the node's children",
                 child);
      // The position is taken before anything is erased, because it is needed for the key list as
      // well as the child list.
      const auto pos = it - index.pointers.begin();
      index.keys.erase(index.keys.begin() + pos);
      index.pointers.erase(it);
      return;
    }
    case Link::Kind::ChildMergeCap:
      merging = true;
      return;
  }
}

// Answers whether apply would take the link, without stopping the process. Its conditions repeat
// the checks in apply and check_set one by one, so a change to either side has to be made on both.
bool Node::accepts(const Link& link) const {
  if (merging) return false;
  switch (link.kind()) {
    case Link::Kind::Set:
      return data.is_leaf() && (hi.empty() || link.key() < strip(hi.as_slice(), prefix_len));
    case Link::Kind::Del:
      return data.is_leaf();
    case Link::Kind::ParentMergeIntention:
      return !merging_child.has_value() && link.child() != 0;
    case Link::Kind::ParentMergeConfirm: {
      if (!merging_child.has_value() || !data.is_index()) return false;
      const auto& pointers = data.index().pointers;
      return std::find(pointers.begin(), pointers.end(), *merging_child) != pointers.end();
    }
    case Link::Kind::ChildMergeCap:
      return true;
  }
  // Reached only for a kind outside the enumeration, which is refused.
  return false;
}

// Checks what a node needs in its place in the tree, beyond being well formed. It strips lo by
// prefix_len, so the bounds must already have been found sound.
bool Node::fits_tree() const {
  // A node with an upper bound needs a right sibling to hold the keys from hi upwards.
  if (!hi.empty() && !next.has_value()) return false;
  if (data.is_leaf()) return !merging_child.has_value();
  const Index& index = data.index();
  // The first separator must not be above lo. Otherwise a key between the two would belong to this
  // node, yet index_next_node would find no child for it.
  if (index.keys.empty() || strip(lo.as_slice(), prefix_len) < index.keys.front()) return false;
  if (!merging_child.has_value()) return true;
  if (merging) return false;
  const auto it = std::find(index.pointers.begin(), index.pointers.end(), *merging_child);
  // The merging child must have a left neighbour in this same node to take over its range.
  // Removing the first of the separators \"\" and g would leave only g, and a lookup of c would
  // fail.
  return it != index.pointers.end() && it != index.pointers.begin();
}

// Keeps the lower entries in this node and returns the upper ones as a new right node. The two
// meet at the separator, which is the left node's hi and the right node's lo.
Node Node::split() {
  const size_t n = data.len();
  NODE_CHECK(n >= 3, "split needs at least 3 entries, the node has {}", n);
  // The left half gets the larger share: 3 entries split into 2 and 1, and 10 into 6 and 4. With 2
  // entries m would be 2, leaving the right half empty and keys[m] past the end.
  const size_t m = n / 2 + 1;
  const Bytes lo_prefix = lo.as_slice().first(prefix_len);

  Node right;
  if (data.is_leaf()) {
    Leaf& leaf = data.leaf();
    const Bytes a = leaf.keys[m - 1].as_slice();
    const Bytes b = leaf.keys[m].as_slice();
    // A leaf separator need only be above a and not above b, so b is cut one byte after the shared
    // part: apple and apricot share ap and give apr. If nothing of b is left after the shared
    // part, b is not above a.
    const size_t common = common_prefix(a, b);
    NODE_CHECK(common < b.size(), "split keys out of order: {} is not below {}", debug_string(a),
               debug_string(b));
    // Built before the entries move, because b is a view of a key that is about to be moved away.
    right.lo = concat(lo_prefix, b.first(common + 1));
    // This node is the caller's own: its upper entries move over, sparing
    // every long key and value a count increment and decrement.
    Leaf upper;
    upper.keys.assign(std::make_move_iterator(leaf.keys.begin() + static_cast<ptrdiff_t>(m)),
                      std::make_move_iterator(leaf.keys.end()));
    upper.values.assign(std::make_move_iterator(leaf.values.begin() + static_cast<ptrdiff_t>(m)),
                        std::make_move_iterator(leaf.values.end()));
    leaf.keys.resize(m);
    leaf.values.resize(m);
    right.data = std::move(upper);
  } else {
    Index& index = data.index();
    // An index keeps the whole key as separator. A shortened one would send keys between it and
    // the first right-hand separator to the right node, where no child covers them.
    right.lo = concat(lo_prefix, index.keys[m].as_slice());
    Index upper;
    upper.keys.assign(std::make_move_iterator(index.keys.begin() + static_cast<ptrdiff_t>(m)),
                      std::make_move_iterator(index.keys.end()));
    upper.pointers.assign(index.pointers.begin() + static_cast<ptrdiff_t>(m), index.pointers.end());
    index.keys.resize(m);
    index.pointers.resize(m);
    right.data = std::move(upper);
  }
  const IVec& separator = right.lo;
  // An empty bound stands for an open side, so an empty separator would make both halves overlap.
  NODE_CHECK(!separator.empty(), "split separator is empty in {}", debug_string(*this));

  // Must read hi and next before this node's own are replaced further down: the right half
  // inherits the old upper bound and the old sibling.
  right.hi = hi;
  right.next = next;
  // The right range is a part of the old one, so its bounds share at least as many bytes as before
  // and the prefix can only stay or grow.
  right.prefix_len = bounds_prefix_len(separator.as_slice(), hi.as_slice());
  NODE_CHECK(right.prefix_len >= prefix_len,
             "new prefix length {} should be greater than or equal to the old prefix length {}",
             right.prefix_len, prefix_len);
  // The right keys are still relative to this node's lo and prefix length.
  if (right.data.is_leaf()) {
    reencode_all(right.data.leaf().keys, lo.as_slice(), prefix_len, right.prefix_len);
  } else {
    reencode_all(right.data.index().keys, lo.as_slice(), prefix_len, right.prefix_len);
  }

  // The halves get their prefixes independently. With lo a, hi b and separator am, the old length
  // is 0, the right half stays at 0, and the left half grows to 1, so its key ab is now stored as
  // b.
  const uint8_t left_prefix_len = bounds_prefix_len(lo.as_slice(), separator.as_slice());
  if (data.is_leaf()) {
    reencode_all(data.leaf().keys, lo.as_slice(), prefix_len, left_prefix_len);
  } else {
    reencode_all(data.index().keys, lo.as_slice(), prefix_len, left_prefix_len);
  }
  hi = separator;
  // Replaced only after both halves are re-encoded, since those steps need the old length to
  // interpret the stored keys.
  prefix_len = left_prefix_len;
  // The page id of the right half is not known here. The caller has to set next to it, for
  // fits_tree refuses a node with an upper bound and no sibling.
  next.reset();

  check_after_split(*this);
  check_after_split(right);
  return right;
}

// Builds a new node from this one and its right neighbour, changing neither. The lower bound and
// merge state come from the left, the upper bound and sibling from the right. The right node must
// begin where this one ends: the lists are joined without sorting or comparing.
Node Node::merge(const Node& right) const {
  Node merged;
  merged.lo = lo;
  merged.merging_child = merging_child;
  merged.merging = merging;
  merged.hi = right.hi;
  merged.next = right.next;
  // The wider range may share fewer bytes. Joining am..ap with ap..b takes the left prefix length
  // from 1 to 0, so the left keys get their a back.
  merged.prefix_len = bounds_prefix_len(lo.as_slice(), right.hi.as_slice());
  NODE_CHECK(data.is_leaf() == right.data.is_leaf(), "Can't merge incompatible Data!");

  const auto join_keys = [&](const std::vector<IVec>& left_keys, const std::vector<IVec>& right_keys) {
    std::vector<IVec> keys;
    keys.reserve(left_keys.size() + right_keys.size());
    for (const IVec& k : left_keys) keys.push_back(reencode(lo.as_slice(), prefix_len, merged.prefix_len, k));
    for (const IVec& k : right_keys) {
      // Right keys are restored from the right node's own lo and prefix length, which may differ
      // from the left's.
      keys.push_back(reencode(right.lo.as_slice(), right.prefix_len, merged.prefix_len, k));
    }
    return keys;
  };
  if (data.is_leaf()) {
    Leaf leaf;
    leaf.keys = join_keys(data.leaf().keys, right.data.leaf().keys);
    leaf.values = data.leaf().values;
    leaf.values.insert(leaf.values.end(), right.data.leaf().values.begin(), right.data.leaf().values.end());
    merged.data = std::move(leaf);
  } else {
    Index index;
    index.keys = join_keys(data.index().keys, right.data.index().keys);
    index.pointers = data.index().pointers;
    index.pointers.insert(index.pointers.end(), right.data.index().pointers.begin(),
                          right.data.index().pointers.end());
    merged.data = std::move(index);
  }
  return merged;
}

// Makes a child's split visible in the parent: separator g with page 9, added to separators \"\"
// and m with children 3 and 5, gives \"\", g, m and 3, 9, 5. The separator comes in as a full key
// and is stripped here.
bool Node::parent_split(Bytes separator, PageId child) {
  NODE_CHECK(data.is_index(), "tried to attach a ParentSplit to a Leaf chain");
  Index& index = data.index();
  const Bytes suffix = strip(separator, prefix_len);
  const Search s = search(index.keys, suffix);
  // The separator is already present, so the node is left as it is, and false tells the caller
  // that nothing was added.
  if (s.found) {
    MQ_DEBUG("vellum::node",
             "parent_split skipped because parent already contains child at split point due to deep race");
    return false;
  }
  index.keys.insert(index.keys.begin() + static_cast<ptrdiff_t>(s.pos), IVec(suffix));
  index.pointers.insert(index.pointers.begin() + static_cast<ptrdiff_t>(s.pos), child);
  return true;
}

// Returns the position of the first entry the bound admits, or the number of entries if there is
// none. With stored keys c and e and no prefix, Included(c) gives 0, while Excluded(c) and
// Excluded(d) both give 1.
size_t Node::successor_position(const Bound& bound) const {
  NODE_CHECK(data.is_leaf(), "successor called on index node");
  const bool bound_above_lo = !bound.is_unbounded() && lo < bound.key();
  // A bound below this node starts at lo, since prefix_encode refuses smaller keys. It refuses
  // keys at or above hi as well, so the caller must choose a node whose hi is above the bound.
  const Bytes search_key = bound_above_lo ? bound.key().as_slice() : lo.as_slice();
  const Search s = search(data.leaf().keys, prefix_encode(search_key));
  // An exact hit on an Excluded bound's own key is skipped. When the bound is
  // below lo the hit is lo itself, which the bound does not exclude.
  if (s.found && bound.kind() == Bound::Kind::Excluded && !(bound.key() < lo)) return s.pos + 1;
  return s.pos;
}

std::pair<IVec, IVec> Node::entry_at(size_t pos) const {
  const Leaf& leaf = data.leaf();
  // Puts the prefix back, so the caller gets a full key. The position is not checked and must be
  // below len().
  return std::pair{concat(lo.as_slice().first(prefix_len), leaf.keys[pos].as_slice()), leaf.values[pos]};
}

std::optional<std::pair<IVec, IVec>> Node::successor(const Bound& bound) const {
  const size_t pos = successor_position(bound);
  // Means only that this node has nothing further; with an upper bound set, later keys may be in
  // the right sibling.
  if (pos >= len()) return std::nullopt;
  return entry_at(pos);
}

// Tells whether a scan from the bound may start at this node. For a keyed bound only lo is
// compared, so a true result does not show that the bound is below hi.
bool Node::contains_lower_bound(const Bound& bound, bool forward) const {
  switch (bound.kind()) {
    case Bound::Kind::Unbounded:
      // An open start belongs to the leftmost node going forward and to the rightmost one going
      // backward.
      return forward ? lo.empty() : hi.empty();
    case Bound::Kind::Included:
      return lo <= bound.key();
    case Bound::Kind::Excluded:
      // A bound that excludes lo itself is fine going forward, where the entries above it follow
      // here. Going backward, the entries below it are in nodes further left, unless lo is empty
      // and there are none. With lo g, Excluded(g) is therefore true forward and false backward.
      return lo < bound.key() || (forward && lo == bound.key()) || lo.empty();
  }
  return false;
}

std::vector<uint8_t> Node::serialize() const {
  std::vector<uint8_t> buf(serialized_size(*this));
  // Writing moves the start of out forward, so what remains is the unwritten tail. If it is not
  // empty at the end, serialized_size and serialize_into disagree.
  MutBytes out(buf);
  serialize_into(*this, out);
  VELLUM_CHECK(out.empty(), "Node::serialize wrote fewer bytes than its serialized size");
  return buf;
}

// ---------------------------------------------------------------------------
// Encodings

uint64_t Serialize<Data>::serialized_size(const Data& data) {
  // One byte for the kind and one count, which serves both lists because they are equally long.
  uint64_t size = 1 + vellum::serialized_size(uint64_t{data.len()});
  for (const IVec& key : data.keys()) size += vellum::serialized_size(key);
  if (data.is_leaf()) {
    for (const IVec& value : data.leaf().values) size += vellum::serialized_size(value);
  } else {
    for (const PageId pid : data.index().pointers) size += vellum::serialized_size(pid);
  }
  return size;
}

void Serialize<Data>::serialize_into(const Data& data, MutBytes& out) {
  const uint8_t kind = data.is_leaf() ? kLeafKind : kIndexKind;
  write_bytes(Bytes(&kind, 1), out);
  vellum::serialize_into(uint64_t{data.len()}, out);
  for (const IVec& key : data.keys()) vellum::serialize_into(key, out);
  if (data.is_leaf()) {
    for (const IVec& value : data.leaf().values) vellum::serialize_into(value, out);
  } else {
    for (const PageId pid : data.index().pointers) vellum::serialize_into(pid, out);
  }
}

StoreResult<Data> Serialize<Data>::deserialize(Bytes& in) {
  // Parsing runs on a copy, so in still points to the start of the data when an error is returned.
  Bytes rest = in;
  if (rest.empty() || rest[0] > kIndexKind) return store_err(corruption());
  const bool leaf = rest[0] == kLeafKind;
  rest = rest.subspan(1);
  MQ_TRY(const uint64_t count, vellum::deserialize<uint64_t>(rest));
  MQ_TRY(std::vector<IVec> keys, deserialize_list<IVec>(count, rest));
  Data data;
  if (leaf) {
    MQ_TRY(std::vector<IVec> values, deserialize_list<IVec>(count, rest));
    // A list cut short by the end of the input is not an error by itself, but
    // a key without its value (or child) would be read past the list later.
    if (values.size() != keys.size()) return store_err(corruption());
    data = Leaf{std::move(keys), std::move(values)};
  } else {
    MQ_TRY(std::vector<PageId> pointers, deserialize_list<uint64_t>(count, rest));
    if (pointers.size() != keys.size()) return store_err(corruption());
    data = Index{std::move(keys), std::move(pointers)};
  }
  in = rest;
  return data;
}

uint64_t Serialize<Node>::serialized_size(const Node& node) {
  // Page id 0 stands for \"none\" in both fields. The 2 is the merging flag and the prefix length,
  // one raw byte each.
  return vellum::serialized_size(node.next.value_or(0)) +
         vellum::serialized_size(node.merging_child.value_or(0)) + 2 +
         vellum::serialized_size(node.lo) + vellum::serialized_size(node.hi) +
         vellum::serialized_size(node.data);
}

void Serialize<Node>::serialize_into(const Node& node, MutBytes& out) {
  vellum::serialize_into(node.next.value_or(0), out);
  vellum::serialize_into(node.merging_child.value_or(0), out);
  const uint8_t flags[2] = {static_cast<uint8_t>(node.merging ? 1 : 0), node.prefix_len};
  write_bytes(Bytes(flags, 2), out);
  vellum::serialize_into(node.lo, out);
  vellum::serialize_into(node.hi, out);
  vellum::serialize_into(node.data, out);
}

StoreResult<Node> Serialize<Node>::deserialize(Bytes& in) {
  Bytes rest = in;
  Node node;
  MQ_TRY(const uint64_t next, vellum::deserialize<uint64_t>(rest));
  MQ_TRY(const uint64_t merging_child, vellum::deserialize<uint64_t>(rest));
  // Checked before the two raw bytes are read by index below; the other fields check their own
  // length while decoding.
  if (rest.size() < 2) return store_err(corruption());
  if (next != 0) node.next = next;
  if (merging_child != 0) node.merging_child = merging_child;
  node.merging = rest[0] != 0;
  node.prefix_len = rest[1];
  rest = rest.subspan(2);
  MQ_TRY(node.lo, vellum::deserialize<IVec>(rest));
  MQ_TRY(node.hi, vellum::deserialize<IVec>(rest));
  MQ_TRY(node.data, vellum::deserialize<Data>(rest));
  // A node read from disk that breaks the invariants is corrupt; it must not
  // reach an operation that would stop the process over it.
  if (!is_well_formed(node)) return store_err(corruption());
  in = rest;
  return node;
}

uint64_t Serialize<Link>::serialized_size(const Link& link) {
  switch (link.kind()) {
    case Link::Kind::Set:
      return 1 + vellum::serialized_size(link.key()) + vellum::serialized_size(link.value());
    case Link::Kind::Del:
      return 1 + vellum::serialized_size(link.key());
    case Link::Kind::ParentMergeIntention:
      return 1 + vellum::serialized_size(link.child());
    case Link::Kind::ParentMergeConfirm:
    case Link::Kind::ChildMergeCap:
      return 1;
  }
  return 1;
}

void Serialize<Link>::serialize_into(const Link& link, MutBytes& out) {
  // The numeric value of Link::Kind is the encoding itself, so reordering the enumeration would
  // change the meaning of links already written.
  const auto kind = static_cast<uint8_t>(link.kind());
  write_bytes(Bytes(&kind, 1), out);
  switch (link.kind()) {
    case Link::Kind::Set:
      vellum::serialize_into(link.key(), out);
      vellum::serialize_into(link.value(), out);
      return;
    case Link::Kind::Del:
      vellum::serialize_into(link.key(), out);
      return;
    case Link::Kind::ParentMergeIntention:
      vellum::serialize_into(link.child(), out);
      return;
    case Link::Kind::ParentMergeConfirm:
    case Link::Kind::ChildMergeCap:
      return;
  }
}

StoreResult<Link> Serialize<Link>::deserialize(Bytes& in) {
  // The range check comes before the cast, so the switch below does not have to deal with unknown
  // kinds.
  if (in.empty() || in[0] > kMaxLinkKind) return store_err(corruption());
  const auto kind = static_cast<Link::Kind>(in[0]);
  Bytes rest = in.subspan(1);
  std::optional<Link> link;
  switch (kind) {
    case Link::Kind::Set: {
      MQ_TRY(IVec key, vellum::deserialize<IVec>(rest));
      MQ_TRY(IVec value, vellum::deserialize<IVec>(rest));
      link = Link::set(std::move(key), std::move(value));
      break;
    }
    case Link::Kind::Del: {
      MQ_TRY(IVec key, vellum::deserialize<IVec>(rest));
      link = Link::del(std::move(key));
      break;
    }
    case Link::Kind::ParentMergeIntention: {
      MQ_TRY(const uint64_t child, vellum::deserialize<uint64_t>(rest));
      // Page 0 is never a child; applying such a link would be refused.
      if (child == 0) return store_err(corruption());
      link = Link::parent_merge_intention(child);
      break;
    }
    case Link::Kind::ParentMergeConfirm:
      link = Link::parent_merge_confirm();
      break;
    case Link::Kind::ChildMergeCap:
      link = Link::child_merge_cap();
      break;
  }
  in = rest;
  return *std::move(link);
}

// ---------------------------------------------------------------------------
// Debug texts

std::string debug_string(const Data& data) {
  // Doubled braces are how fmt writes a literal brace; single ones mark arguments.
  if (data.is_leaf()) {
    return fmt::format("Leaf(Leaf {{ keys: {}, values: {} }})", debug_ivecs(data.leaf().keys),
                       debug_ivecs(data.leaf().values));
  }
  return fmt::format("Index(Index {{ keys: {}, pointers: [{}] }})", debug_ivecs(data.index().keys),
                     fmt::join(data.index().pointers, ", "));
}

std::string debug_string(const Node& node) {
  return fmt::format(
      "Node {{ prefix_len: {}, next: {}, merging_child: {}, merging: {}, lo: {}, hi: {}, data: {} }}",
      node.prefix_len, optional_text(node.next), optional_text(node.merging_child), node.merging,
      debug_string(node.lo), debug_string(node.hi), debug_string(node.data));
}

std::string debug_string(const Link& link) {
  switch (link.kind()) {
    case Link::Kind::Set:
      return fmt::format("Set({}, {})", debug_string(link.key()), debug_string(link.value()));
    case Link::Kind::Del:
      return fmt::format("Del({})", debug_string(link.key()));
    case Link::Kind::ParentMergeIntention:
      return fmt::format("ParentMergeIntention({})", link.child());
    case Link::Kind::ParentMergeConfirm:
      return "ParentMergeConfirm";
    case Link::Kind::ChildMergeCap:
      return "ChildMergeCap";
  }
  return "?";
}

std::string debug_string(const Bound& bound) {
  // Only the two keyed kinds read key(); Unbounded has no key to print.
  switch (bound.kind()) {
    case Bound::Kind::Included:
      return fmt::format("Included({})", debug_string(bound.key()));
    case Bound::Kind::Excluded:
      return fmt::format("Excluded({})", debug_string(bound.key()));
    case Bound::Kind::Unbounded:
      return "Unbounded";
  }
  return "?";
}

std::ostream& operator<<(std::ostream& os, const Node& node) { return os << debug_string(node); }
std::ostream& operator<<(std::ostream& os, const Link& link) { return os << debug_string(link); }
std::ostream& operator<<(std::ostream& os, const Bound& bound) { return os << debug_string(bound); }

}  // namespace vellum
