#include "db/damage_watch.hpp"

#include <utility>

namespace mq::db {
namespace {

template <class T>
void noted(DamageWatch& watch, const T& result) {
  if (!result) watch.note(result.error());
}

class WatchedIter : public vellum::Iter::Source {
 public:
  WatchedIter(vellum::Iter inner, std::shared_ptr<DamageWatch> watch)
      : inner_(std::move(inner)), watch_(std::move(watch)) {}

  vellum::StoreResult<std::optional<vellum::KeyValue>> next() override {
    auto step = inner_.next();
    noted(*watch_, step);
    return step;
  }

 private:
  vellum::Iter inner_;
  std::shared_ptr<DamageWatch> watch_;
};

class WatchedTree : public vellum::Tree::Backend {
 public:
  WatchedTree(vellum::Db inner, std::shared_ptr<DamageWatch> watch)
      : inner_(std::move(inner)), watch_(std::move(watch)) {}

  vellum::StoreResult<std::optional<vellum::IVec>> insert(vellum::Bytes key, vellum::IVec value) override {
    auto result = inner_.insert(key, value.as_slice());
    noted(*watch_, result);
    return result;
  }
  vellum::StoreResult<std::optional<vellum::IVec>> get(vellum::Bytes key) override {
    auto result = inner_.get(key);
    noted(*watch_, result);
    return result;
  }
  vellum::StoreResult<std::optional<vellum::IVec>> remove(vellum::Bytes key) override {
    auto result = inner_.remove(key);
    noted(*watch_, result);
    return result;
  }
  vellum::Iter scan_prefix(vellum::Bytes prefix, std::shared_ptr<Backend>) override {
    return vellum::Iter(std::make_unique<WatchedIter>(inner_.scan_prefix(prefix), watch_));
  }
  vellum::StoreResult<uint64_t> flush() override {
    auto result = inner_.flush();
    noted(*watch_, result);
    return result;
  }

 private:
  vellum::Db inner_;
  std::shared_ptr<DamageWatch> watch_;
};

}  // namespace

void DamageWatch::set_handler(Handler handler) {
  std::unique_lock lock(mutex_);
  handler_ = std::move(handler);
  if (!first_ || told_) return;
  told_ = true;
  const vellum::StoreError first = *first_;
  const Handler tell = handler_;
  lock.unlock();
  tell(first);
}

void DamageWatch::note(const vellum::StoreError& error) {
  if (!error.is_corruption()) return;
  std::unique_lock lock(mutex_);
  if (first_) return;
  first_ = error;
  if (!handler_) return;
  told_ = true;
  const Handler tell = handler_;
  lock.unlock();
  tell(error);
}

vellum::Db DamageWatch::watch(vellum::Db inner, std::shared_ptr<DamageWatch> watch) {
  return vellum::Db(std::make_shared<WatchedTree>(std::move(inner), std::move(watch)));
}

}  // namespace mq::db
