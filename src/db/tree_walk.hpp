// Walking a group tree: the one walk every tree operation builds on.
//
// From a start group the walk visits its `children` depth first in display
// order, reading each sub-group ("group_id_" key) when it is reached and
// walking it at that place. Keys of other forms are handed to the visitor
// and not followed.
//
// Stored trees can be damaged (a group listed in its own subtree, or in two
// parents). Each group is entered at most once per walk: a group key met a
// second time is handed to the visitor but not walked again, with a warning.
// So a cycle ends, and a walk's work is bounded by the number of records.
// The walk keeps its own stack, so a deep tree cannot overflow the thread's.
//
// Thread-safety: runs on the caller's thread and takes no lock; each read is
// a single store lookup, so a tree changed meanwhile is seen part old, part
// new.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "records/library.hpp"

namespace mq::db {

enum class WalkStep { Continue, Stop };

struct GroupVisitor {
  // A group entered: the start group first, then each sub-group when it is
  // reached, before its children. The record is the one whose children the
  // walk then follows; a visitor may keep it. May be empty.
  std::function<DbResult<WalkStep>(const std::shared_ptr<const records::Group>& group)> on_group;
  // Every key of a group's `children`, in order, before a sub-group is
  // entered. May be empty.
  std::function<DbResult<WalkStep>(const records::Group& holder, const std::string& key)> on_child;
};

// Walks the tree below `start`. A failing read or visitor ends the walk with
// its error; an absent sub-group is skipped. Stop ends the walk at once.
DbResult<void> walk_group_tree(const Database& db, std::shared_ptr<const records::Group> start,
                               const GroupVisitor& visitor);

inline bool is_group_key(std::string_view key) { return key.starts_with(keys::kGroupPrefix); }
inline bool is_snippet_key(std::string_view key) { return key.starts_with(keys::kSnippetPrefix); }

}  // namespace mq::db
