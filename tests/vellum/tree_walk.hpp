// Walks a whole tree level by level and checks its structure: every level
// runs from an unbounded lo to an unbounded hi through `next` with adjacent
// ranges, nodes hold their keys inside their ranges, every child a parent
// names sits on the level below under the parent's separator, no page is
// met twice, and no merge is left pending. Returns the leaves' entries in
// order.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vellum/tree.hpp"

namespace vellum::testing {

using Entries = std::vector<std::pair<std::string, std::string>>;

inline std::string full_key(const Node& node, const IVec& stored) {
  return std::string(node.lo.as_string_view().substr(0, node.prefix_len)) + std::string(stored.as_string_view());
}

// A line per level, "pid:[lo,hi)#entries>next" per node, e.g.
// "3:[,)#2 | 2:[,k09)#9>4 4:[k09,)#8".
struct Walk {
  Entries entries;
  std::string shape;
};

inline Walk walk_tree(TreeInner& tree) {
  Walk walk;
  auto guard = ebr::pin();
  auto meta_root = tree.cache().meta_pid_for_name(tree.name().as_slice(), guard);
  EXPECT_TRUE(meta_root && *meta_root == tree.root()) << "META and the tree disagree on the root";

  std::set<PageId> seen;
  std::map<PageId, std::string> separators;  // children named by the level above
  std::optional<PageId> level_start = tree.root();
  while (level_start) {
    std::map<PageId, std::string> next_separators;
    std::optional<PageId> next_start;
    std::optional<std::string> previous_hi;
    bool is_index = false;
    if (!walk.shape.empty()) walk.shape += " | ";
    std::string line;
    for (std::optional<PageId> cursor = level_start; cursor;) {
      const PageId pid = *cursor;
      auto read = tree.view_for_pid(pid, guard);
      if (!read || !*read) {
        ADD_FAILURE() << "page " << pid << " on a level could not be read";
        return walk;
      }
      if (!seen.insert(pid).second) {
        ADD_FAILURE() << "page " << pid << " met twice";
        return walk;
      }
      const Node& node = (*read)->node();
      const std::string lo(node.lo.as_string_view()), hi(node.hi.as_string_view());
      if (!line.empty()) line += " ";
      line += fmt::format("{}:[{},{})#{}", pid, lo, hi, node.len());
      if (node.next) line += fmt::format(">{}", *node.next);

      EXPECT_FALSE(node.merging) << "capped page " << pid << " still on its level";
      EXPECT_FALSE(node.merging_child) << "merge pending on " << pid;
      if (!previous_hi) {
        EXPECT_EQ(lo, "") << "level starts at " << pid;
        is_index = node.data.is_index();
      } else {
        EXPECT_EQ(lo, *previous_hi) << "gap or overlap before " << pid;
        EXPECT_EQ(node.data.is_index(), is_index) << "mixed level at " << pid;
      }
      if (auto named = separators.find(pid); named != separators.end()) {
        EXPECT_EQ(named->second, lo) << "parent separator of " << pid;
        separators.erase(named);
      }

      const auto& keys = node.data.keys();
      std::string last;
      for (size_t i = 0; i < keys.size(); ++i) {
        const std::string key = full_key(node, keys[i]);
        EXPECT_TRUE(key >= lo && (hi.empty() || key < hi)) << "key out of range in " << pid;
        EXPECT_TRUE(i == 0 || key > last) << "keys out of order in " << pid;
        last = key;
        if (is_index) {
          next_separators[node.data.index().pointers[i]] = key;
        } else {
          walk.entries.emplace_back(key, std::string(node.data.leaf().values[i].as_string_view()));
        }
      }
      if (is_index) {
        EXPECT_FALSE(keys.empty()) << "empty index " << pid;
        if (!keys.empty() && !next_start) {
          next_start = node.data.index().pointers.front();
          EXPECT_EQ(full_key(node, keys.front()), lo) << "first separator of " << pid;
        }
      }
      previous_hi = hi;
      cursor = node.next;
      if (!cursor) {
        EXPECT_EQ(hi, "") << "level ends early at " << pid;
      }
    }
    EXPECT_TRUE(separators.empty()) << "children named by a parent but not on the level below";
    walk.shape += line;
    separators = std::move(next_separators);
    level_start = next_start;
  }
  return walk;
}

}  // namespace vellum::testing
