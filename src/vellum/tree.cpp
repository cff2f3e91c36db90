/*
 * Keeps keys and values in a tree of pages that many threads read and change at once. insert,
 * remove and get pin an epoch and descend through view_for_key, which also splits, merges and
 * reroutes nodes on its way. A change is made against the view that was read and loses if the page
 * has changed since; the loser retries or leaves the work to a later descent. Nodes link to their
 * right sibling, so keys stay reachable halfway through a split. view_for_pid and merge_node call
 * each other, so a thread that meets a half-done merge helps to finish it.
 */
#include "vellum/tree.hpp"

#include <fmt/format.h>

#include <set>
#include <thread>

#include "base/log.hpp"
#include "vellum/concurrency_control.hpp"
#include "vellum/debug_text.hpp"

namespace vellum {
namespace {

constexpr const char* kTarget = "vellum::tree";

// A broken tree structure: reported, logged, never a stop.
StoreError structure_bug(std::string text) {
  MQ_ERROR(kTarget, "{}", text);
  return StoreError::reportable_bug(std::move(text));
}

View view_of(PageView page, PageId pid) { return View{page, pid}; }

// view_for_key splits above this length and merges below merge_threshold; a node exactly at either
// limit is left alone.
size_t split_threshold(const Node& node) { return node.is_leaf() ? TreeInner::kLeafSplit : TreeInner::kIndexSplit; }
size_t merge_threshold(const Node& node) { return node.is_leaf() ? TreeInner::kLeafMerge : TreeInner::kIndexMerge; }

}  // namespace

TreeInner::TreeInner(IVec name, std::shared_ptr<PageCache> cache, PageId root)
    : name_(std::move(name)), cache_(std::move(cache)), root_(root) {}

// Finds the tree's root by name or creates a tree of two pages, an index root over one empty leaf.
// A creator that loses the race loops and finds the winner's root. name and cache are moved from
// just before returning, so a further round can still use them.
StoreResult<std::shared_ptr<TreeInner>> TreeInner::open(std::shared_ptr<PageCache> cache, IVec name,
                                                        const ebr::Guard& guard) {
  for (;;) {
    auto found = cache->meta_pid_for_name(name.as_slice(), guard);
    if (found) return std::make_shared<TreeInner>(std::move(name), std::move(cache), *found);
    if (found.error().kind() != StoreError::Kind::CollectionNotFound) return store_err(std::move(found).error());

    // The leaf comes first because the root has to store its pid.
    MQ_TRY(const auto leaf, cache->allocate(Update::node(Node{}), guard));
    MQ_TRACE("vellum::meta", "allocated pid {} for leaf in new_tree for namespace {}", leaf.first,
             vellum::debug_string(name));
    Node root_node;
    // The empty separator sorts at or below any key, so this one entry routes the whole key space
    // to the leaf.
    root_node.data = Index{{IVec()}, {leaf.first}};
    MQ_TRY(const auto root, cache->allocate(Update::node(std::move(root_node)), guard));
    MQ_DEBUG("vellum::meta", "allocated pid {} for root of new_tree {}", root.first, vellum::debug_string(name));

    // The nullopt says that the name must still have no root. Until this swap succeeds, nothing in
    // the tree's metadata leads to the two pages.
    MQ_TRY(const RootCas cas, cache->cas_root_in_meta(name.as_slice(), std::nullopt, root.first, guard));
    if (cas.swapped) return std::make_shared<TreeInner>(std::move(name), std::move(cache), root.first);
    // Another opener created the tree first: give both pages back.
    for (const auto& [pid, view] : {root, leaf}) {
      // These pages were not published, so no one else should have changed them; a lost free is
      // therefore treated as a structure bug.
      MQ_TRY(const auto freed, cache->free(pid, view, guard));
      if (!freed.won()) return store_err(structure_bug("could not free allocated page"));
    }
  }
}

// ---- whole operations

StoreResult<std::optional<IVec>> TreeInner::insert(Bytes key, IVec value) {
  // The pin and the admission below are held across all retries. On return the admission is
  // released first, being declared last.
  auto guard = ebr::pin();
  auto admitted = ConcurrencyControl::global().read();
  for (;;) {
    MQ_TRACE(kTarget, "setting key {}", vellum::debug_string(key));
    // value is passed as a copy, because a lost race needs it again for the next attempt.
    MQ_TRY(WriteAttempt attempt, insert_inner(key, value, guard));
    if (!attempt.lost_race) return std::move(attempt.previous);
  }
}

StoreResult<std::optional<IVec>> TreeInner::remove(Bytes key) {
  auto guard = ebr::pin();
  auto admitted = ConcurrencyControl::global().read();
  for (;;) {
    MQ_TRACE(kTarget, "removing key {}", vellum::debug_string(key));
    // The missing value is what makes insert_inner delete the key.
    MQ_TRY(WriteAttempt attempt, insert_inner(key, std::nullopt, guard));
    if (!attempt.lost_race) return std::move(attempt.previous);
  }
}

StoreResult<std::optional<IVec>> TreeInner::get(Bytes key) {
  auto guard = ebr::pin();
  auto admitted = ConcurrencyControl::global().read();
  return get_inner(key, guard);
}

// ---- point operations

StoreResult<std::optional<IVec>> TreeInner::get_inner(Bytes key, const ebr::Guard& guard) {
  MQ_TRACE(kTarget, "getting key {}", vellum::debug_string(key));
  MQ_TRY(const View leaf, view_for_key(key, guard));
  if (auto pair = leaf.node().leaf_pair_for_key(key)) return std::optional<IVec>(pair->value);
  // An absent key is a successful result holding nothing, which callers can tell from a failed
  // read.
  return std::optional<IVec>();
}

// Makes one attempt to set the key, or to delete it when value is empty. A lost race is reported
// in the result rather than as an error, and the caller descends again, since the leaf may have
// been split or merged meanwhile.
StoreResult<WriteAttempt> TreeInner::insert_inner(Bytes key, std::optional<IVec> value, const ebr::Guard& guard) {
  MQ_TRY(const View leaf, view_for_key(key, guard));
  std::optional<SubscriberReservation> reservation = subscribers_.reserve(key);
  auto [encoded, current] = leaf.node().node_kv_pair(key);

  // Deleting an absent key and storing the value already there both end here without a link.
  // Setting "a" over "a" returns "a" as the previous value and writes nothing.
  if (!value && !current) return WriteAttempt{false, std::nullopt};
  if (value && current && *value == *current) return WriteAttempt{false, std::move(current)};

  Link link = value ? Link::set(std::move(encoded), *value) : Link::del(std::move(encoded));
  // The link is made against the view that current was read from. If it wins, nothing came in
  // between and current really is the value that was replaced.
  MQ_TRY(const PageWrite<Link> written, cache_->link(leaf.pid, leaf.node_view, std::move(link), guard));
  if (!written.won()) return WriteAttempt{true, std::nullopt};
  if (reservation) {
    // The event carries the caller's key, as encoded is the leaf's form of it and has been moved
    // into the link.
    const IVec full_key(key);
    fill_event(std::move(reservation), value ? Event::insert(full_key, *value) : Event::remove(full_key));
  }
  return WriteAttempt{false, std::move(current)};
}

// ---- descent

StoreResult<std::optional<View>> TreeInner::view_for_pid(PageId pid, const ebr::Guard& guard) {
  for (;;) {
    MQ_TRY(const std::optional<PageView> page, cache_->get(pid, guard));
    if (!page) return std::optional<View>();
    const View view = view_of(*page, pid);
    // A merge announced in this page is carried on before the page is handed out, so views
    // returned from here have no merging_child. The page is read again whether or not this thread
    // did the last step.
    if (const auto merging_child = view.node().merging_child) {
      MQ_TRY_VOID(merge_node(view, *merging_child, guard));
      continue;
    }
    return std::optional<View>(view);
  }
}

// Walks from the root to the leaf whose range holds key. Three kinds of step are possible: down to
// a child, right to a sibling when the key lies beyond hi, or back to the root when a view turns
// out to be stale. Repairs are made on the way, and most are followed by a restart because they
// outdate the views held.
StoreResult<View> TreeInner::view_for_key(Bytes key, const ebr::Guard& guard) {
  PageId cursor = root_.load();
  PageId root_id = cursor;
  // The index node the descent last came down through; empty while still on the root's level.
  std::optional<View> parent;
  // Set when a step to the right shows that parent lacks a pointer to the node that holds the key.
  std::optional<View> unsplit_parent;
  // True when the descent took the parent's first pointer, so that parent names no left sibling to
  // merge into.
  bool leftmost = false;

  // Forgets all views and reloads the root, which may have been hoisted meanwhile. line is used
  // for the trace alone.
  const auto restart = [&](int line) {
    MQ_TRACE(kTarget, "retrying at line {} when cursor was {}", line, cursor);
    cursor = root_.load();
    root_id = cursor;
    parent.reset();
    unsplit_parent.reset();
    leftmost = false;
  };

  // steps also counts restarts and is not reset by them, so the limit ends both a damaged chain of
  // siblings and endless retrying.
  for (uint64_t steps = 0;; ++steps) {
    if (steps == kMaxSteps) {
      return store_err(structure_bug(fmt::format("cannot find pid {} in view_for_key, looking for key {} in tree",
                                                 cursor, vellum::debug_string(key))));
    }

    MQ_TRY(const std::optional<View> read, view_for_pid(cursor, guard));
    // The page was freed after its pid was read from a parent, a sibling or root_.
    if (!read) {
      restart(1651);
      continue;
    }
    const View view = *read;
    const Node& node = view.node();
    // A capped node is about to be absorbed by its left sibling, so its contents must not be used
    // for a write.
    if (node.merging) {
      restart(1661);
      continue;
    }
    // Sibling links lead right, so a node that starts beyond the key can't be corrected by another
    // step.
    if (IVec::compare(key, node.lo.as_slice()) < 0) {
      restart(1670);
      continue;
    }
    // Splitting comes before any use of the node. The restart follows a lost split as well, since
    // the page has then changed under this view.
    if (node.len() > split_threshold(node)) {
      MQ_TRY_VOID(split_node(view, parent, root_id, guard));
      restart(1675);
      continue;
    }

    // hi is exclusive, and an empty hi means no upper bound. In a node from "c" to "m", the key
    // "lz" stays and the key "m" goes right.
    if (!node.hi.empty() && IVec::compare(key, node.hi.as_slice()) >= 0) {
      if (!node.next) {
        return store_err(structure_bug("if our hi bound is not Inf (inity), we should have a right sibling"));
      }
      const PageId next = *node.next;
      // The first step right records the parent; further steps on the same level keep it.
      if (!unsplit_parent && parent) unsplit_parent = parent;
      // With no parent, a nonempty lo marks a node to the right of the old root, reached after a
      // lost hoist; walking on is enough there.
      if (parent || !node.lo.empty()) {
        // The node to the right may be a child the parent does not route to
        // yet; parent and leftmost stay as they are.
        cursor = next;
        continue;
      }
      // The root was split and nobody put a new root above it yet.
      if (unsplit_parent || view.pid != root_id) {
        return store_err(structure_bug(
            fmt::format("root hoist of pid {} with root id {} from a descent that has an unsplit parent", view.pid,
                        root_id)));
      }
      // The old root keeps the keys below its hi and next takes the rest, so hi is the separator
      // in the new root.
      MQ_TRY(const bool hoisted, root_hoist(root_id, next, node.hi, guard));
      if (hoisted) {
        restart(1697);
        continue;
      }
      // Another thread changed the root first. The sibling link still leads to the key, so the
      // descent goes on without a parent.
      parent.reset();
      unsplit_parent.reset();
      cursor = next;
      continue;
    }

    // The walk to the right has ended at the node that holds the key, so a copy of the parent gets
    // a pointer to it. If parent_split refuses, the descent starts over with a newly read parent.
    if (unsplit_parent) {
      Node fixed = unsplit_parent->node();
      if (!fixed.parent_split(node.lo.as_slice(), cursor)) {
        restart(1713);
        continue;
      }
      // Whoever wins, this node is still the one that holds the key.
      MQ_TRY_VOID(cache_->replace(unsplit_parent->pid, unsplit_parent->node_view, std::move(fixed), guard));
    }

    // A leftmost child is skipped because a merge goes into the left sibling, and
    // merging_child_position rejects a first pointer.
    if (node.len() < merge_threshold(node) && !leftmost && !node.merging && parent) {
      // parent came from view_for_pid, which does not return a view with a merge pending.
      if (parent->node().merging_child) {
        return store_err(structure_bug(fmt::format("parent pid {} of pid {} is already merging child {}",
                                                   parent->pid, cursor, *parent->node().merging_child)));
      }
      if (!parent->node().merging) {
        // The intention goes into the parent before the child is touched, so any thread reading
        // the parent can finish the merge. If parent is outdated, for instance by the replace
        // above, the link loses and the small node is simply used as it is.
        MQ_TRY(const PageWrite<Link> linked,
               cache_->link(parent->pid, parent->node_view, Link::parent_merge_intention(cursor), guard));
        if (linked.won()) {
          // merge_node gets the view made by the link, the one that contains the intention.
          MQ_TRY_VOID(merge_node(view_of(linked.view, parent->pid), cursor, guard));
          restart(1751);
          continue;
        }
      }
    }

    if (node.is_leaf()) return view;

    const auto [position, child] = node.index_next_node(key);
    // Going down a level makes this node the parent. unsplit_parent is cleared because its repair
    // concerned the level just left.
    parent = view;
    leftmost = position == 0;
    unsplit_parent.reset();
    cursor = child;
  }
}

// ---- structure changes

StoreResult<void> TreeInner::split_node(const View& view, const std::optional<View>& parent, PageId root_id,
                                        const ebr::Guard& guard) {
  MQ_TRACE(kTarget, "splitting node {}", view.pid);
  // Works on copies. The right half is allocated first, so that the left half can name it in next,
  // and one replace then publishes both.
  Node left = view.node();
  Node right = left.split();
  // Copied now, because right is moved into the new page below.
  const IVec separator = right.lo;

  MQ_TRY(const auto allocated, cache_->allocate(Update::node(std::move(right)), guard));
  const auto& [right_pid, right_view] = allocated;
  left.next = right_pid;

  MQ_TRY(const PageWrite<Node> replaced, cache_->replace(view.pid, view.node_view, std::move(left), guard));
  // The page changed first, so the right half was not linked in and is given back. This is no
  // error: the caller restarts and splits again if the node is still too long.
  if (!replaced.won()) {
    MQ_TRY(const PageWrite<Update> freed, cache_->free(right_pid, right_view, guard));
    if (!freed.won()) return store_err(structure_bug("could not free allocated page"));
    return {};
  }

  // The right half is reachable through the left node's next; now route to
  // it directly.
  if (!parent) {
    MQ_TRY_VOID(root_hoist(root_id, right_pid, separator, guard));
    return {};
  }
  // Losing here does no harm to lookups: a later descent steps right through next and adds the
  // pointer by way of unsplit_parent.
  Node parent_node = parent->node();
  if (parent_node.parent_split(separator.as_slice(), right_pid)) {
    MQ_TRY_VOID(cache_->replace(parent->pid, parent->node_view, std::move(parent_node), guard));
  }
  return {};
}

// Puts a new index root above from and to. With separator "m", keys below "m" go to from, and "m"
// and later keys go to to. Returns false, with the new page freed, when META no longer names from
// as the root.
StoreResult<bool> TreeInner::root_hoist(PageId from, PageId to, IVec separator, const ebr::Guard& guard) {
  Node root;
  root.data = Index{{IVec(), std::move(separator)}, {from, to}};
  MQ_TRY(const auto allocated, cache_->allocate(Update::node(std::move(root)), guard));
  const auto& [new_root, view] = allocated;
  MQ_DEBUG(kTarget, "allocated pid {} in root_hoist", new_root);

  // META decides which hoist wins; the in-memory root follows it and is changed by the winner
  // alone.
  MQ_TRY(const RootCas cas, cache_->cas_root_in_meta(name_.as_slice(), from, new_root, guard));
  if (cas.swapped) {
    MQ_DEBUG(kTarget, "root hoist from {} to {} successful", from, new_root);
    // A hoist that won META before this one may not have moved the
    // in-memory root to `from` yet.
    for (PageId expected = from; !root_.compare_exchange_weak(expected, new_root); expected = from) {
      std::this_thread::yield();
    }
    return true;
  }

  MQ_DEBUG(kTarget, "root hoist from {} to {} failed: mismatch with actual root {}", from, new_root,
           optional_text(cas.actual));
  MQ_TRY(const PageWrite<Update> freed, cache_->free(new_root, view, guard));
  if (!freed.won()) return store_err(structure_bug("could not free allocated page"));
  return false;
}

// Carries a merge through after the parent has announced it: cap the child, copy it into its left
// sibling, confirm in the parent, free the child. Several threads may run this for the same child,
// and one that finds itself overtaken returns success. Freeing must come last, because until the
// confirmation the parent can still lead readers to the child.
StoreResult<void> TreeInner::merge_node(const View& parent, PageId child, const ebr::Guard& guard) {
  MQ_TRACE(kTarget, "merging child pid {} of parent pid {}", child, parent.pid);
  MQ_TRY(const std::optional<View> capped, cap_merging_child(child, guard));
  // The child is already gone, so another thread has finished the merge.
  if (!capped) return {};
  MQ_TRY(const size_t position, merging_child_position(parent, child));
  MQ_TRY(const bool absorbed, absorb_into_left_sibling(parent, position, child, capped->node(), guard));
  if (!absorbed) return {};
  MQ_TRY(const bool confirmed, confirm_parent_merge(parent, child, guard));
  if (!confirmed) return {};
  MQ_TRY_VOID(free_merged_child(*capped, guard));
  MQ_TRACE(kTarget, "finished with merge of pid {}", child);
  return {};
}

// Marks the child as merging and returns that view, or nothing if the page is freed. After the
// cap, descents turn away from the child and writes based on older views lose, so its contents
// hold still while they are copied.
StoreResult<std::optional<View>> TreeInner::cap_merging_child(PageId child, const ebr::Guard& guard) {
  for (;;) {
    MQ_TRY(const std::optional<View> read, view_for_pid(child, guard));
    if (!read) {
      MQ_TRACE(kTarget, "child pid {} already freed", child);
      return std::nullopt;
    }
    if (read->node().merging) {
      MQ_TRACE(kTarget, "child pid {} already merging", child);
      // Another thread's cap serves as well as this one's, so several helpers can continue from
      // here.
      return read;
    }
    MQ_TRY(const PageWrite<Link> linked, cache_->link(child, read->node_view, Link::child_merge_cap(), guard));
    if (linked.won()) {
      MQ_TRACE(kTarget, "child pid {} merge capped", child);
      return view_of(linked.view, child);
    }
    if (linked.freed()) {
      MQ_TRACE(kTarget, "child pid {} already freed", child);
      return std::nullopt;
    }
    // Another write reached the child first; the next round caps the page with that write
    // included.
    MQ_TRACE(kTarget, "child pid {} merge cap failed, retrying", child);
  }
}

// Returns the index of the pointer just left of child. With pointers 10, 11, 12 and child 12, it
// is found at 2 and the result is 1, which selects 11. Child 10 is an error, as it has no left
// neighbour here.
StoreResult<size_t> TreeInner::merging_child_position(const View& parent, PageId child) {
  const Node& parent_node = parent.node();
  if (!parent_node.data.is_index()) {
    return store_err(structure_bug(fmt::format("merge parent pid {} is not an index node", parent.pid)));
  }
  const std::vector<PageId>& pointers = parent_node.data.index().pointers;
  const auto found = std::find(pointers.begin(), pointers.end(), child);
  if (found == pointers.end()) {
    return store_err(
        structure_bug(fmt::format("merging child pid {} is not a child of parent pid {}", child, parent.pid)));
  }
  if (found == pointers.begin()) {
    return store_err(structure_bug("merging child must not be the leftmost child of its parent"));
  }
  return static_cast<size_t>(found - pointers.begin()) - 1;
}

// Looks for the node whose next is child and replaces it with both nodes' contents. The search
// starts at the parent's pointer left of the child and goes right, since that node may have split
// after the parent was read. True means go on to confirm, also when the child is found to be
// absorbed already; false means stop.
StoreResult<bool> TreeInner::absorb_into_left_sibling(const View& parent, size_t position, PageId child,
                                                      const Node& child_node, const ebr::Guard& guard) {
  const std::vector<PageId>& pointers = parent.node().data.index().pointers;
  PageId cursor = pointers[position];
  for (;;) {
    MQ_TRACE(kTarget, "cursor_pid is {} while looking for left sibling", cursor);
    MQ_TRY(const std::optional<View> read, view_for_pid(cursor, guard));
    if (!read) {
      MQ_TRACE(kTarget, "couldn't retrieve frags for freed (possibly outdated) prospective left sibling with pid {}",
               cursor);
      if (position == 0) {
        MQ_TRACE(kTarget,
                 "failed to find any left sibling for merging pid {}, which means this merge must have already "
                 "completed.",
                 child);
        return false;
      }
      // This candidate was freed, perhaps by a merge of its own, so the search restarts one
      // pointer further left and follows the siblings from there.
      --position;
      cursor = pointers[position];
      continue;
    }
    const Node& left = read->node();
    // The link decides, not the parent's order of pointers: a node split off in between would be
    // the real left sibling.
    if (left.next == child) {
      MQ_TRACE(kTarget, "found left sibling pid {} points to merging node pid {}", cursor, child);
      if (left.is_leaf() != child_node.is_leaf()) {
        return store_err(structure_bug(fmt::format("left sibling pid {} and merging child pid {} are of different kinds",
                                                   cursor, child)));
      }
      MQ_TRY(const PageWrite<Node> merged, cache_->replace(cursor, read->node_view, left.merge(child_node), guard));
      if (merged.won()) {
        MQ_TRACE(kTarget, "merged node pid {} into left sibling pid {}", child, cursor);
        return true;
      }
      if (merged.freed()) {
        MQ_TRACE(kTarget, "failed to merge pid {} into pid {} since pid {} doesn't exist anymore", child, cursor,
                 cursor);
        return false;
      }
      MQ_TRACE(kTarget, "failed to merge pid {} into pid {} due to cas failure", child, cursor);
      // cursor is unchanged, so the same node is read again; it may have gained a key, split, or
      // absorbed the child through another thread.
      continue;
    }
    // An empty hi sorts lowest here: the rightmost node ends the walk below.
    if (!left.hi.empty() && left.hi >= child_node.lo) {
      MQ_TRACE(kTarget, "cursor pid {} has hi key {}, which is >= merging child pid {}'s lo key of {}, breaking",
               cursor, vellum::debug_string(left.hi), child, vellum::debug_string(child_node.lo));
      // This node does not link to child yet reaches its range: with hi "t" and a child starting
      // at "m", another thread has already merged it.
      return true;
    }
    if (left.next) {
      MQ_TRACE(kTarget, "traversing from cursor pid {} to right sibling pid {}", cursor, *left.next);
      cursor = *left.next;
      continue;
    }
    MQ_TRACE(kTarget, "hit the right side of the tree without finding a left sibling for merging child pid {}",
             child);
    // The end of the level counts as already absorbed too, so the parent still gets its
    // confirmation.
    return true;
  }
}

StoreResult<bool> TreeInner::confirm_parent_merge(const View& parent, PageId child, const ebr::Guard& guard) {
  // Replaced after a reread, while the parent's pid stays the same.
  PageView parent_view = parent.node_view;
  for (;;) {
    MQ_TRACE(kTarget, "trying to install parent merge confirmation of merged child pid {} for parent pid {}", child,
             parent.pid);
    MQ_TRY(const PageWrite<Link> confirmed,
           cache_->link(parent.pid, parent_view, Link::parent_merge_confirm(), guard));
    if (confirmed.won()) {
      MQ_TRACE(kTarget, "ParentMergeConfirm succeeded on parent pid {}, now freeing child pid {}", parent.pid, child);
      // One thread's confirmation wins, and that thread alone goes on to free the child.
      return true;
    }
    if (confirmed.freed()) {
      MQ_TRACE(kTarget, "ParentMergeConfirm failed on (now freed) parent pid {}", parent.pid);
      return false;
    }
    MQ_TRACE(kTarget, "failed to confirm merge on parent pid {}, trying again", parent.pid);
    // This call finishes a merge still pending on the parent before it returns, so a thread that
    // lost the link may do the remaining steps inside it.
    MQ_TRY(const std::optional<View> reread, view_for_pid(parent.pid, guard));
    if (!reread) {
      MQ_TRACE(kTarget, "failed to confirm merge on parent pid {}, which was freed", parent.pid);
      return false;
    }
    if (reread->node().merging_child != child) {
      MQ_TRACE(kTarget,
               "someone else must have already completed the merge, and now the merging child for parent pid {} is {}",
               parent.pid, optional_text(reread->node().merging_child));
      return false;
    }
    parent_view = reread->node_view;
  }
}

// Frees the child against its capped view. Finding it freed already is fine, but a page that is
// neither freed here nor gone must hold something else under the same pid, which is reported as a
// bug.
StoreResult<void> TreeInner::free_merged_child(const View& capped, const ebr::Guard& guard) {
  const PageId child = capped.pid;
  // Its id cannot have been reused while this thread, which saw it capped,
  // stays pinned.
  MQ_TRY(const PageWrite<Update> freed, cache_->free(child, capped.node_view, guard));
  if (freed.won()) {
    MQ_TRACE(kTarget, "freed merged pid {}", child);
  } else if (freed.freed()) {
    MQ_TRACE(kTarget, "someone else freed merged pid {}", child);
  } else {
    MQ_TRACE(kTarget, "someone was able to reuse freed merged pid {}", child);
    return store_err(structure_bug(
        "somehow the merging child was reused before all threads that witnessed its previous merge have left their "
        "epoch"));
  }
  return {};
}

// ---- debug dump

std::string TreeInner::debug_string() {
  // Prints the tree level by level, following next from each level's first node. On a problem it
  // logs an error and returns the text made so far.
  auto guard = ebr::pin();
  std::string out = fmt::format("Tree: \n\t{}\tlevel 0:\n", cache_->debug_string());

  // Kept for the whole dump, so a pid that turns up again on a lower level is caught as well as a
  // loop within one level.
  std::set<PageId> seen;
  // The pids that the level above points to; empty for the root's level, which has nothing above
  // it.
  std::set<PageId> expected;
  std::optional<PageId> cursor = root_.load();
  for (uint64_t level = 0;;) {
    std::set<PageId> next_level;
    std::optional<PageId> first_child;
    bool first = true;
    bool index_level = false;
    while (cursor) {
      const PageId pid = *cursor;
      // Reading through view_for_pid means that a dump can complete a pending merge and so change
      // the tree.
      auto read = view_for_pid(pid, guard);
      if (!read || !*read) {
        MQ_ERROR(kTarget, "Tree::fmt failed to read node {} that has been freed", pid);
        return out;
      }
      if (!seen.insert(pid).second) {
        MQ_ERROR(kTarget, "detected a loop while iterating over the Tree. pid {} was encountered multiple times", pid);
        return out;
      }
      const Node& node = (*read)->node();
      out += fmt::format("\t\t{}: {}\n", pid, vellum::debug_string(node));
      // A node missing from expected is no error, as a fresh right half may not be in its parent
      // yet.
      expected.erase(pid);
      if (node.data.is_index()) {
        const auto& pointers = node.data.index().pointers;
        next_level.insert(pointers.begin(), pointers.end());
        if (first) {
          if (pointers.empty()) {
            MQ_ERROR(kTarget, "trying to debug print empty index node");
            return out;
          }
          // The first node's first pointer is where the next level begins.
          first_child = pointers.front();
        }
      }
      if (first) index_level = node.data.is_index();
      first = false;
      cursor = node.next;
    }
    // A leftover pid was named by a parent but not met along the sibling links.
    if (!expected.empty()) {
      MQ_ERROR(kTarget, "expected pids {} but never saw them on this level",
               fmt::format("{{{}}}", fmt::join(expected, ", ")));
      return out;
    }
    // A level whose first node is a leaf is the last one.
    if (!index_level) return out;
    ++level;
    out += fmt::format("\n\tlevel {}:\n", level);
    cursor = first_child;
    expected = std::move(next_level);
  }
}

}  // namespace vellum
