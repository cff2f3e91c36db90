#include "db/trigger_list.hpp"

#include <algorithm>

namespace mq::db {

const records::TriggerEntry& TriggerList::operator[](std::size_t index) const {
  const auto block = std::upper_bound(ends_.begin(), ends_.end(), index) - ends_.begin();
  const std::size_t start = block == 0 ? 0 : ends_[block - 1];
  return (*blocks_[block])[index - start];
}

void TriggerList::append(BlockPtr block) {
  if (!block || block->empty()) return;
  ends_.push_back(size() + block->size());
  blocks_.push_back(std::move(block));
}

void TriggerList::reserve_blocks(std::size_t blocks) {
  blocks_.reserve(blocks);
  ends_.reserve(blocks);
}

bool operator==(const TriggerList& a, const TriggerList& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace mq::db
