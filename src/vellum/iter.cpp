#include "vellum/iter.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "vellum/concurrency_control.hpp"

namespace vellum {
namespace {

constexpr std::string_view kTarget = "vellum::tree";

}  // namespace

Bound prefix_upper_bound(Bytes prefix) {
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

StoreResult<std::pair<PageId, Node>> PrefixIter::descend(const ebr::Guard& guard) {
  MQ_TRY(const View leaf, tree_->tree().view_for_key(lo_.key().as_slice(), guard));
  return std::pair{leaf.pid, leaf.node()};
}

StoreResult<std::optional<KeyValue>> PrefixIter::next_inner() {
  const auto guard = ebr::pin();
  std::optional<std::pair<PageId, Node>> leaf = std::exchange(cached_, std::nullopt);
  if (!leaf) {
    MQ_TRY(auto descended, descend(guard));
    leaf = std::move(descended);
  }

  const bool upper_excluded = hi_.kind() == Bound::Kind::Excluded;
  for (uint64_t pass = 0; pass < kMaxPasses; ++pass) {
    if (upper_excluded && lo_.key() > hi_.key()) return std::nullopt;

    const Node& node = leaf->second;
    const bool ends_before = !node.hi.empty() && (lo_.kind() == Bound::Kind::Included ? node.hi <= lo_.key()
                                                                                       : node.hi < lo_.key());
    if (ends_before) {
      MQ_TRY(auto descended, descend(guard));
      leaf = std::move(descended);
      continue;
    }

    if (auto found = node.successor(lo_)) {
      lo_ = Bound::excluded(found->first);
      cached_ = std::move(leaf);
      if (upper_excluded && found->first >= hi_.key()) return std::nullopt;
      return std::optional{KeyValue{std::move(found->first), std::move(found->second)}};
    }
    if (node.hi.empty()) return std::nullopt;  // the tree's last leaf
    lo_ = Bound::included(node.hi);
  }

  // A loop of sibling links or a key range that no leaf covers.
  const std::string text =
      fmt::format("fucked up tree traversal next({}) on {}", debug_string(lo_), tree_->tree().debug_string());
  MQ_ERROR(kTarget, "{}", text);
  return store_err(StoreError::reportable_bug(text));
}

}  // namespace vellum
