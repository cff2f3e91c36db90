// TreeInner: one B-link tree of nodes kept in the page cache, with its
// descent, point operations, splits, merges, root hoist and debug dump.
//
// Every node covers [lo, hi) and knows its right sibling, so a descent that
// reaches a node after it was split goes right. No descent takes a lock;
// descents repair what they meet:
//   - a node over its split threshold (more than 16 entries in a leaf, 256
//     children in an index node) is split, and a root split is hoisted
//     under a new root;
//   - a parent that routed the descent past a node's hi lacks a split's
//     separator, which the descent installs;
//   - a node under its merge threshold (fewer than 4 / 64) that is not the
//     first child is merged into its left sibling: the parent records the
//     child (ParentMergeIntention), the child is capped (ChildMergeCap,
//     after which it takes no writes), the left sibling absorbs it, the
//     parent drops it (ParentMergeConfirm), and its page is freed. Any page
//     read that shows a pending merge finishes it first, so the five phases
//     may be carried by several threads; each accepts the same phase done by
//     another.
// Each step publishes one page compare-and-swap, so the tree stays
// searchable between steps. A write that loses its race reports it; the
// caller retries from the root.
//
// A broken structure (a descent that never arrives, a missing right
// sibling, a merge whose parent does not hold the child) is reported as a
// ReportableBug error carrying the fixed text, and logged at error level,
// rather than stopping the process: it may come from a damaged store.
//
// Log target: vellum::tree (vellum::meta for creating a tree).
//
// Thread-safety: any number of threads may run any operation on one tree at
// once. Operations taking a guard need it pinned for the whole call and for
// as long as they use a returned View; root() is one atomic load.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vellum/ebr.hpp"
#include "vellum/error.hpp"
#include "vellum/ivec.hpp"
#include "vellum/pagecache/pagecache.hpp"
#include "vellum/subscriber.hpp"

namespace vellum {

// A tree page as one descent step read it. Valid while its guard is pinned.
struct View {
  PageView node_view;  // its update is a Node
  PageId pid;

  const Node& node() const { return node_view.as_node(); }
  // The log bytes of the record read. Worked out when asked: a descent
  // never needs it, and it costs a read of the fragment list.
  uint64_t size() const { return node_view->total_log_size(); }
};

// One write attempt: done, with the previous value, or lost to a concurrent
// writer and to be tried again from the root.
struct WriteAttempt {
  bool lost_race = false;
  std::optional<IVec> previous;
};

class TreeInner {
 public:
  static constexpr size_t kLeafSplit = 16;
  static constexpr size_t kIndexSplit = 256;
  static constexpr size_t kLeafMerge = 4;
  static constexpr size_t kIndexMerge = 64;
  static constexpr uint64_t kMaxSteps = 1'000'000;

  TreeInner(IVec name, std::shared_ptr<PageCache> cache, PageId root);

  // The tree `name` of the META page; created as an index root over one
  // empty leaf when absent.
  static StoreResult<std::shared_ptr<TreeInner>> open(std::shared_ptr<PageCache> cache, IVec name,
                                                      const ebr::Guard& guard);

  const IVec& name() const { return name_; }
  PageId root() const { return root_.load(); }
  PageCache& cache() const { return *cache_; }

  // ---- whole operations: pin, admit, and retry lost races

  StoreResult<std::optional<IVec>> insert(Bytes key, IVec value);
  StoreResult<std::optional<IVec>> remove(Bytes key);
  StoreResult<std::optional<IVec>> get(Bytes key);

  // ---- one attempt each

  StoreResult<std::optional<IVec>> get_inner(Bytes key, const ebr::Guard& guard);
  // Sets key to `value`, or removes it when absent. Writes nothing when the
  // key already holds that value, or is absent and to be removed.
  StoreResult<WriteAttempt> insert_inner(Bytes key, std::optional<IVec> value, const ebr::Guard& guard);

  // The leaf whose range holds `key`.
  StoreResult<View> view_for_key(Bytes key, const ebr::Guard& guard);
  // The node at `pid`, after finishing a merge it shows pending; none when
  // the page is absent or freed.
  StoreResult<std::optional<View>> view_for_pid(PageId pid, const ebr::Guard& guard);

  // ---- structure changes, started by descents

  StoreResult<void> split_node(const View& node, const std::optional<View>& parent, PageId root_id,
                               const ebr::Guard& guard);
  // Puts a new root over `from` and its split-off right half `to`, which
  // starts at `separator`. False when another thread changed the root first.
  StoreResult<bool> root_hoist(PageId from, PageId to, IVec separator, const ebr::Guard& guard);
  // Merges `child` into its left sibling; `parent` shows it as merging.
  // Each step below ends the merge early (with success) when it finds that
  // another thread finished it.
  StoreResult<void> merge_node(const View& parent, PageId child, const ebr::Guard& guard);
  // Caps the child, so that its entries are final; none when it is freed.
  StoreResult<std::optional<View>> cap_merging_child(PageId child, const ebr::Guard& guard);
  // The index in `parent` of the child's left neighbour.
  StoreResult<size_t> merging_child_position(const View& parent, PageId child);
  // Finds the left sibling from that neighbour on and lets it absorb the
  // child; false when the merge was finished already.
  StoreResult<bool> absorb_into_left_sibling(const View& parent, size_t position, PageId child,
                                             const Node& child_node, const ebr::Guard& guard);
  // The parent drops the child; false when another thread finished it.
  StoreResult<bool> confirm_parent_merge(const View& parent, PageId child, const ebr::Guard& guard);
  // Frees the merged child.
  StoreResult<void> free_merged_child(const View& capped, const ebr::Guard& guard);

  // The tree level by level, e.g.
  //   Tree: \n\tPageCache { ... }\n\tlevel 0:\n\t\t3: Node { ... }\n\n\tlevel 1:\n ...
  std::string debug_string();

 private:
  IVec name_;
  std::shared_ptr<PageCache> cache_;
  Subscribers subscribers_;
  std::atomic<PageId> root_;
};

}  // namespace vellum
