// Walks a whole tree level by level and checks its structure: every level
// runs from an unbounded lo to an unbounded hi through `next` with adjacent
// ranges, nodes hold their keys inside their ranges, every child a parent
// names sits on the level below under the parent's separator, no page is
// met twice, and no merge is left pending. Returns the leaves' entries in
// order, and what is wrong in `problems` (for test frameworks and for the
// crash suite alike; tree_walk.hpp reports them to GoogleTest).
#pragma once

#include <fmt/format.h>

#include <map>
#include <optional>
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

inline Walk check_tree(TreeInner& tree, std::vector<std::string>& problems) {
  Walk walk;
  auto expect = [&](bool holds, std::string what) {
    if (!holds) problems.push_back(std::move(what));
  };
  auto guard = ebr::pin();
  auto meta_root = tree.cache().meta_pid_for_name(tree.name().as_slice(), guard);
  expect(meta_root && *meta_root == tree.root(), "META and the tree disagree on the root");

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
      if (!read) {
        problems.push_back(fmt::format("page {} on a level could not be read: {}", pid, read.error().to_string()));
        return walk;
      }
      if (!*read) {
        problems.push_back(fmt::format("page {} on a level is absent", pid));
        return walk;
      }
      if (!seen.insert(pid).second) {
        problems.push_back(fmt::format("page {} met twice", pid));
        return walk;
      }
      const Node& node = (*read)->node();
      const std::string lo(node.lo.as_string_view()), hi(node.hi.as_string_view());
      if (!line.empty()) line += " ";
      line += fmt::format("{}:[{},{})#{}", pid, lo, hi, node.len());
      if (node.next) line += fmt::format(">{}", *node.next);

      expect(!node.merging, fmt::format("capped page {} still on its level", pid));
      expect(!node.merging_child, fmt::format("merge pending on {}", pid));
      if (!previous_hi) {
        expect(lo.empty(), fmt::format("level starts at {}", pid));
        is_index = node.data.is_index();
      } else {
        expect(lo == *previous_hi, fmt::format("gap or overlap before {}", pid));
        expect(node.data.is_index() == is_index, fmt::format("mixed level at {}", pid));
      }
      if (auto named = separators.find(pid); named != separators.end()) {
        expect(named->second == lo, fmt::format("parent separator of {}", pid));
        separators.erase(named);
      }

      const auto& keys = node.data.keys();
      std::string last;
      for (size_t i = 0; i < keys.size(); ++i) {
        const std::string key = full_key(node, keys[i]);
        expect(key >= lo && (hi.empty() || key < hi), fmt::format("key out of range in {}", pid));
        expect(i == 0 || key > last, fmt::format("keys out of order in {}", pid));
        last = key;
        if (is_index) {
          next_separators[node.data.index().pointers[i]] = key;
        } else {
          walk.entries.emplace_back(key, std::string(node.data.leaf().values[i].as_string_view()));
        }
      }
      if (is_index) {
        expect(!keys.empty(), fmt::format("empty index {}", pid));
        if (!keys.empty() && !next_start) {
          next_start = node.data.index().pointers.front();
          expect(full_key(node, keys.front()) == lo, fmt::format("first separator of {}", pid));
        }
      }
      previous_hi = hi;
      cursor = node.next;
      if (!cursor) expect(hi.empty(), fmt::format("level ends early at {}", pid));
    }
    expect(separators.empty(), "children named by a parent but not on the level below");
    walk.shape += line;
    separators = std::move(next_separators);
    level_start = next_start;
  }
  return walk;
}

}  // namespace vellum::testing
