/*
 * Walks the tree's leaves from left to right and hands out one entry per call. lo_ is the whole
 * position: next_inner moves it past each entry it reads, or to the upper bound of a used-up leaf,
 * and descend and step_right both find their place from it, so the cached leaf is only a shortcut.
 * The next leaf comes from the sibling link when step_right accepts it, otherwise from a descent
 * by key.
 */
#include "vellum/iter.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "vellum/concurrency_control.hpp"

namespace vellum {
namespace {

constexpr std::string_view kTarget = "vellum::tree";

}  // namespace

Bound prefix_upper_bound(Bytes prefix) {
  // Trailing 255s cannot be raised, so they are dropped before the last byte left is raised: [97,
  // 255] gives [98], which is above every key that begins with [97, 255].
  std::vector<uint8_t> upper(prefix.begin(), prefix.end());
  while (!upper.empty() && upper.back() == 0xFF) upper.pop_back();
  if (upper.empty()) return Bound::unbounded();
  ++upper.back();
  return Bound::excluded(IVec(upper));
}

PrefixIter::PrefixIter(std::shared_ptr<TreeBackend> tree, Bytes prefix)
    : lo_(Bound::included(IVec(prefix))), hi_(prefix_upper_bound(prefix)), tree_(std::move(tree)) {}

StoreResult<std::optional<KeyValue>> PrefixIter::next() {
  const auto admitted = ConcurrencyControl::global().read();
  return next_inner();
}

StoreResult<PrefixIter::Copy> PrefixIter::descend(const ebr::Guard& guard) {
  MQ_TRY(const View leaf, tree_->tree().view_for_key(lo_.key().as_slice(), guard));
  const Node& node = leaf.node();
  return Copy{node, node.successor_position(lo_)};
}

StoreResult<std::optional<PrefixIter::Copy>> PrefixIter::step_right(const Node& leaf, const ebr::Guard& guard) {
  if (!leaf.next) return std::optional<Copy>();
  MQ_TRY(const std::optional<View> right, tree_->tree().view_for_pid(*leaf.next, guard));
  if (!right) return std::optional<Copy>();  // freed: merged away
  const Node& node = right->node();
  // A leaf being merged away, or one that a merge made start further right,
  // is left to the descent.
  if (!node.is_leaf() || node.merging || !node.contains_lower_bound(lo_, true)) return std::optional<Copy>();
  return std::optional{Copy{node, node.successor_position(lo_)}};
}

StoreResult<std::optional<KeyValue>> PrefixIter::next_inner() {
  const auto guard = ebr::pin();
  // Put back only with an entry served: after an error or at the end, the
  // next call descends afresh.
  std::optional<Copy> leaf = std::exchange(cached_, std::nullopt);
  if (!leaf) {
    MQ_TRY(Copy descended, descend(guard));
    leaf = std::move(descended);
  }

  const bool upper_excluded = hi_.kind() == Bound::Kind::Excluded;
  // Each pass looks at one leaf. A leaf with nothing left to serve uses up a pass, so only a huge
  // number of them counts as a bug.
  for (uint64_t pass = 0; pass < kMaxPasses; ++pass) {
    if (upper_excluded && lo_.key() > hi_.key()) return std::nullopt;

    const Node& node = leaf->node;
    // A leaf's upper bound is exclusive: when hi is [98], a position that includes [98] already
    // lies past this leaf.
    const bool ends_before = !node.hi.empty() && (lo_.kind() == Bound::Kind::Included ? node.hi <= lo_.key()
                                                                                       : node.hi < lo_.key());
    if (!ends_before && leaf->pos < node.len()) {
      auto [key, value] = node.entry_at(leaf->pos++);
      // Excluding the key just read keeps a later descent from serving it twice.
      lo_ = Bound::excluded(key);
      cached_ = std::move(leaf);
      if (upper_excluded && key >= hi_.key()) return std::nullopt;
      return std::optional{KeyValue{std::move(key), std::move(value)}};
    }
    if (!ends_before) {
      if (node.hi.empty()) return std::nullopt;  // the tree's last leaf
      // A key equal to the bound belongs to the next leaf, so the bound itself is included.
      lo_ = Bound::included(node.hi);
    }
    MQ_TRY(std::optional<Copy> right, step_right(node, guard));
    if (!right) {
      MQ_TRY(Copy descended, descend(guard));
      right = std::move(descended);
    }
    leaf = std::move(right);
  }

  // A loop of sibling links or a key range that no leaf covers.
  const std::string text =
      fmt::format("fucked up tree traversal next({}) on {}", debug_string(lo_), tree_->tree().debug_string());
  MQ_ERROR(kTarget, "{}", text);
  return store_err(StoreError::reportable_bug(text));
}

}  // namespace vellum
