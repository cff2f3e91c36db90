// The group tree: one root group per account type ("group_root_id_" + user
// id), groups nested to any depth below it, snippets as the leaves. A group
// orders its sub-groups and snippets in one list, `children`. The operations
// on groups are members of Database (create_group, move_group, delete_group,
// the field updates, reorder_group_children); the listing and the wipe are
// below.
//
// Invariants the operations keep:
// - a non-root group's key stands in the children of the group its superKey
//   names; a new or moved group goes to the end of that list;
// - a root group is never moved or deleted;
// - no group lies in its own subtree: moves into the group's own subtree and
//   reorders that would list a group containing the group are refused.
// Stored data may still hold a cycle (from before, or written through the
// raw keys); every walk enters each group at most once, so none runs
// without end.
//
// On a cloud account, renaming or moving a group marks each synced snippet
// (flag 0) of its subtree changed (flag 2).
//
// What each operation announces (change notice / trigger rebuild):
//   create_group                     notice
//   move_group                       notice, rebuild
//   delete_group                     notice, rebuild, once per deleted group
//   title, prefix, expandIn,
//   expandWhen updates               notice, rebuild
//   description, syncEnabled updates notice
//   reorder_group_children           notice, rebuild (also for a missing group)
//   delete_all_data                  notice, rebuild
//
// Thread-safety: no lock guards a sequence of reads and writes; each single
// store operation is atomic and of two concurrent changes to one record the
// later write wins.
#pragma once

#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/database.hpp"

namespace mq::db {

// Every stored group of every account: the "group_id_" groups in key order,
// then the roots in key order. The first unreadable record fails it.
DbResult<std::vector<records::Group>> get_groups(const Database& db);

// Removes every file, snippet, group and root group of every account type,
// makes the current account's root group again (empty), then announces the
// change and rebuilds the trigger list. The settings, capture settings, sync
// logs, clipboard and statistics stay. A failure part-way leaves what was
// removed removed.
DbResult<void> delete_all_data(Database& db);

// delete_all_data for a caller that writes records under `rewritten` next
// (backup import): those "file_id_", "snippet_id_" and "group_id_" keys are
// left for the caller to overwrite instead of removed first, which ends in
// the same store with half the writes. Root groups are always removed, so
// the current root is made again, empty, as by delete_all_data.
DbResult<void> delete_all_data_but(Database& db, const std::unordered_set<std::string_view>& rewritten);

}  // namespace mq::db
