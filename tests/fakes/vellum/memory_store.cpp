#include "fakes/vellum/memory_store.hpp"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace vellum::memory {
namespace {

struct IVecLess {
  using is_transparent = void;
  bool operator()(const IVec& a, const IVec& b) const { return a < b; }
  bool operator()(const IVec& a, Bytes b) const { return (a <=> b) < 0; }
  bool operator()(Bytes a, const IVec& b) const { return (b <=> a) > 0; }
};

// The upper bound of a prefix scan: the prefix with its last byte below 0xFF
// raised by one and the rest cut off; none when every byte is 0xFF.
std::optional<IVec> prefix_upper_bound(Bytes prefix) {
  std::vector<uint8_t> hi(prefix.begin(), prefix.end());
  while (!hi.empty() && hi.back() == 0xFF) hi.pop_back();
  if (hi.empty()) return std::nullopt;
  ++hi.back();
  return IVec(Bytes(hi));
}

class MemoryTree : public Tree::Backend {
 public:
  StoreResult<std::optional<IVec>> insert(Bytes key, IVec value) override {
    std::unique_lock lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) {
      map_.emplace(IVec(key), std::move(value));
      return std::optional<IVec>();
    }
    return std::optional<IVec>(std::exchange(it->second, std::move(value)));
  }

  StoreResult<std::optional<IVec>> get(Bytes key) override {
    std::shared_lock lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::optional<IVec>();
    return std::optional<IVec>(it->second);
  }

  StoreResult<std::optional<IVec>> remove(Bytes key) override {
    std::unique_lock lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::optional<IVec>();
    std::optional<IVec> old(std::move(it->second));
    map_.erase(it);
    return old;
  }

  Iter scan_prefix(Bytes prefix, std::shared_ptr<Backend> self) override {
    return Iter(std::make_unique<PrefixIter>(std::static_pointer_cast<MemoryTree>(std::move(self)),
                                             IVec(prefix), prefix_upper_bound(prefix)));
  }

  StoreResult<uint64_t> flush() override { return uint64_t{0}; }

 private:
  // Like the real iterator it takes no snapshot: each step looks up the
  // first key after the last one returned.
  class PrefixIter : public Iter::Source {
   public:
    PrefixIter(std::shared_ptr<MemoryTree> tree, IVec lo, std::optional<IVec> hi)
        : tree_(std::move(tree)), lo_(std::move(lo)), hi_(std::move(hi)) {}

    StoreResult<std::optional<KeyValue>> next() override {
      std::shared_lock lock(tree_->mutex_);
      auto it = started_ ? tree_->map_.upper_bound(lo_) : tree_->map_.lower_bound(lo_);
      if (it == tree_->map_.end() || (hi_ && it->first >= *hi_)) return std::optional<KeyValue>();
      started_ = true;
      lo_ = it->first;
      return std::optional<KeyValue>(KeyValue(it->first, it->second));
    }

   private:
    std::shared_ptr<MemoryTree> tree_;
    IVec lo_;  // included before the first entry, then excluded
    bool started_ = false;
    std::optional<IVec> hi_;
  };

  std::shared_mutex mutex_;
  std::map<IVec, IVec, IVecLess> map_;
};

}  // namespace

Db open() { return Db(std::make_shared<MemoryTree>()); }

}  // namespace vellum::memory
