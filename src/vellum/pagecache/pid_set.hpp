// PidSet: an ordered set of page ids kept as one sorted vector.
//
// The segment accountant keeps such a set for every segment and changes it
// on every page write it is told about; in a sorted vector a look-up is a
// binary search over contiguous memory and an insert allocates only when the
// vector grows, where a node-based set allocates and chases pointers on
// every call. The sets stay small (the pages of one segment), so moving the
// tail on insert and erase costs less than a node's allocation.
//
// Thread-safety: a plain value.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "vellum/page_id.hpp"

namespace vellum {

class PidSet {
 public:
  using const_iterator = std::vector<PageId>::const_iterator;

  PidSet() = default;
  PidSet(std::initializer_list<PageId> pids) : pids_(pids) {
    std::sort(pids_.begin(), pids_.end());
    pids_.erase(std::unique(pids_.begin(), pids_.end()), pids_.end());
  }

  // True when `pid` was not there yet.
  bool insert(PageId pid) {
    const auto at = std::lower_bound(pids_.begin(), pids_.end(), pid);
    if (at != pids_.end() && *at == pid) return false;
    pids_.insert(at, pid);
    return true;
  }
  // The number of ids removed (0 or 1).
  size_t erase(PageId pid) {
    const auto at = std::lower_bound(pids_.begin(), pids_.end(), pid);
    if (at == pids_.end() || *at != pid) return 0;
    pids_.erase(at);
    return 1;
  }
  const_iterator erase(const_iterator at) { return pids_.erase(at); }
  bool contains(PageId pid) const { return std::binary_search(pids_.begin(), pids_.end(), pid); }

  size_t size() const { return pids_.size(); }
  bool empty() const { return pids_.empty(); }
  const_iterator begin() const { return pids_.begin(); }
  const_iterator end() const { return pids_.end(); }

  friend bool operator==(const PidSet&, const PidSet&) = default;

 private:
  std::vector<PageId> pids_;  // ascending, no repeats
};

}  // namespace vellum
