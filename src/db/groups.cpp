#include "db/groups.hpp"

#include <fmt/format.h>

#include <unordered_set>
#include <utility>

#include "base/log.hpp"
#include "db/library_reads.hpp"
#include "db/library_writes.hpp"
#include "db/snippets.hpp"
#include "db/tree_walk.hpp"

namespace mq::db {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::db";

// On a cloud account: every synced snippet of the subtree becomes changed.
DbResult<void> mark_subtree_changed(Database& db, std::string_view group_key) {
  MQ_TRY(bool cloud, is_cloud_account(db));
  if (!cloud) return {};
  MQ_TRY(auto snippets, db.collect_snippets_of(group_key));
  for (const records::Snippet& snippet : snippets) {
    if (snippet.flag == records::kSnippetSynced) {
      MQ_TRY_VOID(db.set_snippet_flag(snippet.key, records::kSnippetChanged));
    }
  }
  return {};
}

struct FieldUpdate {
  Rebuild rebuild = Rebuild::No;
  bool marks_snippets = false;  // the title: synced snippets become changed
};

template <class Change>
DbResult<std::optional<records::Group>> update_group(Database& db, std::string_view key, FieldUpdate update,
                                                     Change&& change) {
  MQ_TRY(auto group, db.get_group(key));
  if (!group) return group;
  change(*group);
  MQ_TRY_VOID(db.put_group(key, *group));
  if (update.marks_snippets) MQ_TRY_VOID(mark_subtree_changed(db, key));
  MQ_TRY_VOID(announce_change(db, update.rebuild));
  return group;
}

// The steps of a group's deletion that follow its children's: the record
// goes, its parent forgets it, and the change is announced.
DbResult<void> finish_group_deletion(Database& db, const std::string& key, const std::string& parent_key) {
  MQ_TRY_VOID(remove_key(db, key));
  MQ_TRY_VOID(remove_from_children(db, parent_key, key));
  return announce_change(db, Rebuild::Triggers);
}

}  // namespace

DbResult<std::vector<records::Group>> get_groups(const Database& db) {
  std::vector<records::Group> groups;
  for (std::string_view prefix : {keys::kGroupPrefix, keys::kRootGroupPrefix}) {
    MQ_TRY(auto keys, db.scan_keys(prefix, kScanAll));
    for (const std::string& key : keys) {
      MQ_TRY(auto group, db.get_group(key));
      if (group) groups.push_back(std::move(*group));
    }
  }
  return groups;
}

DbResult<records::Group> Database::create_group(std::string_view title, std::string_view parent_key) {
  MQ_TRY(auto found, find_group(parent_key));
  if (!found) return base::unexpected(DbError::not_found(fmt::format("Parent group not found: {}", parent_key)));

  records::Group group;
  group.key = new_record_key(keys::kGroupPrefix);
  group.super_key = std::string(parent_key);
  group.title = std::string(title);
  group.is_leaf = false;
  group.expand_in = records::ExpandIn{"*", {}};
  group.sync_enabled = true;
  MQ_TRY_VOID(write_record(*this, group));

  // Read again: the parent may have changed (or gone) meanwhile.
  MQ_TRY(auto parent, get_group(parent_key));
  if (parent) {
    parent->children.push_back(group.key);
    MQ_TRY_VOID(put_group(parent_key, std::move(*parent)));
  }
  MQ_TRY_VOID(announce_change(*this, Rebuild::No));
  return group;
}

DbResult<std::optional<records::Group>> Database::move_group(std::string_view key, std::string_view target_key) {
  if (is_root_key(key)) return base::unexpected(DbError::invalid_operation("Cannot move root group"));
  if (key == target_key) return base::unexpected(DbError::invalid_operation("Cannot move group to itself"));
  MQ_TRY(auto group, get_group(key));
  if (!group) return group;
  MQ_TRY(auto target, get_group(target_key));
  if (!target) return base::unexpected(DbError::not_found(fmt::format("Target group {} not found", target_key)));
  MQ_TRY(bool into_own_subtree, is_descendant(target_key, key));
  if (into_own_subtree) return base::unexpected(DbError::invalid_operation("Cannot move group to its descendant"));

  MQ_TRY(auto old_parent, get_group(group->super_key));
  if (old_parent) {
    erase_all(old_parent->children, key);
    // Moving within the same parent: append to the list just written, so the
    // key ends up once, at the end.
    if (group->super_key == target_key) target = old_parent;
    MQ_TRY_VOID(put_group(group->super_key, std::move(*old_parent)));
  }
  target->children.emplace_back(key);
  MQ_TRY_VOID(put_group(target_key, std::move(*target)));

  group->super_key = std::string(target_key);
  MQ_TRY_VOID(put_group(key, *group));

  MQ_TRY_VOID(mark_subtree_changed(*this, key));
  MQ_TRY_VOID(announce_change(*this, Rebuild::Triggers));
  return group;
}

DbResult<void> Database::delete_group(std::string_view key) {
  if (is_root_key(key)) return base::unexpected(DbError::invalid_operation("Cannot delete root group"));
  MQ_TRY(auto top, find_group(key));
  if (!top) return {};

  // Depth first, each group after its children, with a stack of our own so a
  // deep tree cannot overflow the thread's. A group met again (a damaged tree
  // that lists it twice, or in its own subtree) is not deleted twice.
  struct Frame {
    std::string key;  // where the group is stored
    std::shared_ptr<const records::Group> group;
    std::size_t next_child = 0;
  };
  std::unordered_set<std::string> entered{std::string(key)};
  std::vector<Frame> stack;
  stack.push_back({std::string(key), std::move(top)});
  AccountKind account(*this);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next_child == frame.group->children.size()) {
      const Frame done = std::move(frame);
      stack.pop_back();
      MQ_TRY_VOID(finish_group_deletion(*this, done.key, done.group->super_key));
      continue;
    }
    const std::string child = frame.group->children[frame.next_child++];
    if (is_snippet_key(child)) {
      // A removed snippet leaves the children of the group holding it, unless
      // that group is one this deletion removes anyway (entered here): so a
      // large group is not rewritten once per snippet.
      MQ_TRY(auto holder, remove_snippet_leaving_group(*this, child, false, account));
      if (holder && !entered.contains(*holder)) MQ_TRY_VOID(remove_from_children(*this, *holder, child));
    } else if (is_group_key(child)) {
      if (!entered.insert(child).second) {
        MQ_WARN(kTarget, "[Database] Group {} is listed again below {}; deleted once", child, key);
        continue;
      }
      MQ_TRY(auto group, find_group(child));
      if (group) stack.push_back({child, std::move(group)});
    }
  }
  return {};
}

DbResult<std::optional<records::Group>> Database::update_group_title(std::string_view key, std::string title) {
  return update_group(*this, key, {.rebuild = Rebuild::Triggers, .marks_snippets = true},
                      [&](records::Group& g) { g.title = std::move(title); });
}

DbResult<std::optional<records::Group>> Database::update_group_prefix(std::string_view key, std::string prefix) {
  return update_group(*this, key, {.rebuild = Rebuild::Triggers},
                      [&](records::Group& g) { g.prefix = std::move(prefix); });
}

DbResult<std::optional<records::Group>> Database::update_group_description(std::string_view key,
                                                                         std::string description) {
  return update_group(*this, key, {.rebuild = Rebuild::No},
                      [&](records::Group& g) { g.description = std::move(description); });
}

DbResult<std::optional<records::Group>> Database::update_group_expand_in(std::string_view key,
                                                                       records::ExpandIn expand_in) {
  return update_group(*this, key, {.rebuild = Rebuild::Triggers},
                      [&](records::Group& g) { g.expand_in = std::move(expand_in); });
}

DbResult<std::optional<records::Group>> Database::update_group_expand_when(std::string_view key,
                                                                         std::string expand_when) {
  return update_group(*this, key, {.rebuild = Rebuild::Triggers},
                      [&](records::Group& g) { g.expand_when = std::move(expand_when); });
}

DbResult<std::optional<records::Group>> Database::update_group_sync_enabled(std::string_view key,
                                                                          bool sync_enabled) {
  return update_group(*this, key, {.rebuild = Rebuild::No},
                      [&](records::Group& g) { g.sync_enabled = sync_enabled; });
}

DbResult<void> Database::reorder_group_children(std::string_view key, std::vector<std::string> children) {
  // Walks follow only "group_id_" keys, so only such a group can be made
  // part of a cycle: refuse a list naming the group itself or a group whose
  // subtree holds it.
  if (is_group_key(key)) {
    for (const std::string& child : children) {
      if (!is_group_key(child)) continue;
      bool cycle = child == key;
      if (!cycle) {
        MQ_TRY(cycle, is_descendant(key, child));
      }
      if (cycle) {
        return base::unexpected(DbError::invalid_operation(
            fmt::format("Cannot reorder children of {}: group {} would contain itself", key, child)));
      }
    }
  }
  MQ_TRY(auto group, get_group(key));
  if (group) {
    group->children = std::move(children);
    MQ_TRY_VOID(put_group(key, std::move(*group)));
  }
  return announce_change(*this, Rebuild::Triggers);
}

DbResult<void> delete_all_data(Database& db) { return delete_all_data_but(db, {}); }

DbResult<void> delete_all_data_but(Database& db, const std::unordered_set<std::string_view>& rewritten) {
  for (std::string_view prefix : {keys::kFilePrefix, keys::kSnippetPrefix, keys::kGroupPrefix,
                                  keys::kRootGroupPrefix}) {
    MQ_TRY(auto keys, db.scan_keys(prefix, kScanAll));
    // Last key first: the store merges a node that runs low into its left
    // sibling, so emptying a range from its end merges nodes of that range
    // only. From its start, every merge would land in the node before the
    // range, rewriting a large group record there each time.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
      if (prefix != keys::kRootGroupPrefix && rewritten.contains(*key)) continue;
      MQ_TRY_VOID(remove_key(db, *key));
    }
  }
  MQ_TRY_VOID(create_root_group(db));
  return announce_change(db, Rebuild::Triggers);
}

}  // namespace mq::db
