/*
 * Keeps decoded records in step with the store: a wrapper passes calls on and, after an insert or
 * removal, reports the key to the cache. That report drops the kept record, raises the generation
 * and lists the key for the next take_changes. All three happen under one hold of the lock, so no
 * caller sees one without the others.
 */
#include "db/record_cache.hpp"

#include <utility>

#include "db/database.hpp"

namespace mq::db {
namespace {

// Passes every call to the store it wraps; inserts and removals then forget
// their key in the cache.
class ObservedTree : public vellum::Tree::Backend {
 public:
  ObservedTree(vellum::Db inner, std::shared_ptr<RecordCache> cache)
      : inner_(std::move(inner)), cache_(std::move(cache)) {}

  vellum::StoreResult<std::optional<vellum::IVec>> insert(vellum::Bytes key, vellum::IVec value) override {
    auto result = inner_.insert(key, value.as_slice());
    // Forgetting must follow the write: done before it, a reader could start in between, read the
    // old value and install it under an unchanged generation.
    forget(key);
    return result;
  }
  vellum::StoreResult<std::optional<vellum::IVec>> get(vellum::Bytes key) override { return inner_.get(key); }
  vellum::StoreResult<std::optional<vellum::IVec>> remove(vellum::Bytes key) override {
    auto result = inner_.remove(key);
    forget(key);
    return result;
  }
  vellum::Iter scan_prefix(vellum::Bytes prefix, std::shared_ptr<Backend>) override {
    return inner_.scan_prefix(prefix);
  }
  vellum::StoreResult<uint64_t> flush() override { return inner_.flush(); }

 private:
  void forget(vellum::Bytes key) {
    cache_->forget(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  }

  vellum::Db inner_;
  std::shared_ptr<RecordCache> cache_;
};

}  // namespace

bool RecordCache::holds(std::string_view key) {
  return key.starts_with(keys::kGroupPrefix) || key.starts_with(keys::kSnippetPrefix) ||
         key.starts_with(keys::kFilePrefix) || key.starts_with(keys::kRootGroupPrefix);
}

std::uint64_t RecordCache::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void RecordCache::forget(std::string_view key) {
  if (!holds(key)) return;
  Record dropped;  // freed after the lock is let go
  std::lock_guard lock(mutex_);
  // Raised even when nothing is kept under the key, since a reader that missed may be mid-read: it
  // noted 7, this makes 8, and its install is refused.
  ++generation_;
  if (const auto it = records_.find(key); it != records_.end()) {
    dropped = std::move(it->second);
    records_.erase(it);
  }
  changes_.add(key);
}

void RecordCache::Changes::add(std::string_view key) {
  if (all_ || contains(key)) return;
  // few_ stays full once indexed_ is in use, so later keys bypass it: the 17th distinct key copies
  // the first 16 over, and the 4097th gives up the list.
  if (few_.size() < kFew) {
    few_.emplace_back(key);
    return;
  }
  if (indexed_.size() == kMaxChanges) {
    few_.clear();
    indexed_.clear();
    all_ = true;
    return;
  }
  if (indexed_.empty()) indexed_.insert(few_.begin(), few_.end());
  indexed_.emplace(key);
}

RecordCache::Changes RecordCache::take_changes() {
  std::lock_guard lock(mutex_);
  return std::exchange(changes_, Changes{});
}

vellum::Db RecordCache::observe(vellum::Db inner, std::shared_ptr<RecordCache> cache) {
  return vellum::Db(std::make_shared<ObservedTree>(std::move(inner), std::move(cache)));
}

}  // namespace mq::db
