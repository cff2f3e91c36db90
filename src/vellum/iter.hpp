// Prefix iteration: the entries whose keys begin with a prefix, in ascending
// byte order, one leaf at a time.
//
// The iterator takes no snapshot and holds no lock or guard between steps.
// It descends to the leaf holding its position, keeps a private copy of that
// leaf and its place in it, and serves entries from the copy, one step each;
// when the copy is used up it copies the right sibling, if that is still the
// leaf holding the copy's upper bound, and descends for that bound
// otherwise, so splits and merges between steps are harmless. Hence: keys
// come in strictly ascending order, each at most once; an entry is returned
// as its leaf was when the iterator copied it (an entry removed later is
// still returned, one written into a copied leaf later is not); leaves not
// reached yet are seen as they are then.
//
// Bounds of a prefix p: [p, p with its last byte below 0xFF raised by one
// and cut after it), or [p, unbounded) when p is empty or all 0xFF.
//
// An error ends one step only: the position is kept, and the next call
// descends afresh. Reaching the end leaves the iterator usable: a later call
// descends again and finds what was written meanwhile.
//
// Log target: vellum::tree.
//
// Thread-safety: an iterator belongs to one thread at a time; it keeps its
// tree alive.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "vellum/node.hpp"
#include "vellum/tree_backend.hpp"
#include "vellum/vellum.hpp"

namespace vellum {

// The upper bound of the keys that begin with `prefix`.
Bound prefix_upper_bound(Bytes prefix);

class PrefixIter final : public Iter::Source {
 public:
  static constexpr uint64_t kMaxPasses = 1'000'000;

  PrefixIter(std::shared_ptr<TreeBackend> tree, Bytes prefix);

  StoreResult<std::optional<KeyValue>> next() override;

 private:
  // A leaf copied, and the place in it of the first entry after lo_.
  struct Copy {
    Node node;
    size_t pos;
  };

  StoreResult<std::optional<KeyValue>> next_inner();
  // A private copy of the leaf that holds the lower bound's key.
  StoreResult<Copy> descend(const ebr::Guard& guard);
  // A copy of `leaf`'s right sibling when that still holds the lower bound's
  // key; none when the tree changed there.
  StoreResult<std::optional<Copy>> step_right(const Node& leaf, const ebr::Guard& guard);

  Bound lo_;
  Bound hi_;
  std::optional<Copy> cached_;
  std::shared_ptr<TreeBackend> tree_;
};

}  // namespace vellum
