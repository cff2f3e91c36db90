/*
 * Walks a group tree depth first with its own stack instead of recursion, handing groups and child
 * keys to the visitor's callbacks. A child key goes to on_child before anything is looked up; if
 * it names a group not yet entered, that group is loaded, shown to on_group and then descended
 * into. Stop ends the walk as a success, while an error from a callback or lookup ends it with
 * that error. Snippet collection and the descendant test are visitors on this walk.
 */
#include "db/tree_walk.hpp"

#include <unordered_set>
#include <vector>

#include "base/log.hpp"

namespace mq::db {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::db";

struct Frame {
  std::shared_ptr<const records::Group> group;
  std::size_t next_child = 0;
};

}  // namespace

DbResult<void> walk_group_tree(const Database& db, std::shared_ptr<const records::Group> start,
                               const GroupVisitor& visitor) {
  if (visitor.on_group) {
    MQ_TRY(WalkStep step, visitor.on_group(start));
    if (step == WalkStep::Stop) return {};
  }
  // Holds the start key from the outset, so a cycle back to the start is caught too. It must be
  // filled before `start` is moved into the stack.
  std::unordered_set<std::string> entered{start->key};
  std::vector<Frame> stack;
  stack.push_back({std::move(start)});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next_child == frame.group->children.size()) {
      stack.pop_back();
      continue;
    }
    // The frame's group is immutable and shared, so the key stays valid
    // while the stack grows.
    const records::Group& holder = *frame.group;
    // The index advances before the descent, so the parent resumes at its next child. For children
    // [A, s1] where group A holds [s2], on_child sees A, s2, s1.
    const std::string& key = holder.children[frame.next_child++];
    if (visitor.on_child) {
      MQ_TRY(WalkStep step, visitor.on_child(holder, key));
      if (step == WalkStep::Stop) return {};
    }
    if (!is_group_key(key)) continue;
    if (!entered.insert(key).second) {
      MQ_WARN(kTarget, "[Database] Group {} is listed again in the tree of {}; not walked twice", key,
              stack.front().group->key);
      continue;
    }
    MQ_TRY(auto group, db.find_group(key));
    if (!group) continue;
    if (visitor.on_group) {
      MQ_TRY(WalkStep step, visitor.on_group(group));
      if (step == WalkStep::Stop) return {};
    }
    stack.push_back({std::move(group)});
  }
  return {};
}

}  // namespace mq::db

namespace mq::db {

// Appends to `out`, so what was collected before an error stays there, and a snippet listed by two
// groups appears twice.
DbResult<void> Database::collect_group_snippets(std::string_view group_key,
                                                std::vector<records::Snippet>& out) const {
  MQ_TRY(auto start, find_group(group_key));
  if (!start) return {};
  GroupVisitor visitor;
  visitor.on_child = [&](const records::Group&, const std::string& key) -> DbResult<WalkStep> {
    if (!is_snippet_key(key)) return WalkStep::Continue;
    MQ_TRY(auto snippet, get_snippet(key));
    if (snippet) out.push_back(std::move(*snippet));
    return WalkStep::Continue;
  };
  return walk_group_tree(*this, std::move(start), visitor);
}

DbResult<std::vector<records::Snippet>> Database::collect_snippets_of(std::string_view group_key) const {
  std::vector<records::Snippet> out;
  MQ_TRY_VOID(collect_group_snippets(group_key, out));
  return out;
}

// Compares keys only, so the candidate need not exist as a record. A group is not its own
// descendant unless its tree lists it again.
DbResult<bool> Database::is_descendant(std::string_view candidate_key, std::string_view group_key) const {
  MQ_TRY(auto start, find_group(group_key));
  if (!start) return false;
  bool found = false;
  GroupVisitor visitor;
  visitor.on_child = [&](const records::Group&, const std::string& key) -> DbResult<WalkStep> {
    found = key == candidate_key;
    return found ? WalkStep::Stop : WalkStep::Continue;
  };
  MQ_TRY_VOID(walk_group_tree(*this, std::move(start), visitor));
  return found;
}

}  // namespace mq::db
