#include "lib/state.hpp"

namespace mq::lib {

void DbState::manage(std::shared_ptr<db::Database> handle) {
  std::lock_guard lock(mutex_);
  if (!handle_) handle_ = std::move(handle);
}

std::shared_ptr<db::Database> DbState::get() const {
  std::lock_guard lock(mutex_);
  return handle_;
}

std::shared_ptr<db::Database> DbState::take() {
  std::lock_guard lock(mutex_);
  return std::move(handle_);
}

void SharedState::manage_auto_sync(std::shared_ptr<AutoSyncState> state) {
  std::lock_guard lock(mutex_);
  if (!auto_sync_) auto_sync_ = std::move(state);
}

std::shared_ptr<AutoSyncState> SharedState::auto_sync() const {
  std::lock_guard lock(mutex_);
  return auto_sync_;
}

std::pair<std::shared_ptr<db::Database>, std::shared_ptr<StoreLifetime>> StoreLifetime::track(
    std::shared_ptr<db::Database> opened) {
  auto lifetime = std::make_shared<StoreLifetime>();
  db::Database* raw = opened.get();
  // The last share drops the real handle (the store flushes and closes) and
  // then tells the waiter.
  std::shared_ptr<db::Database> shared(raw, [opened = std::move(opened), lifetime](db::Database*) mutable {
    opened.reset();
    std::lock_guard lock(lifetime->mutex_);
    lifetime->closed_ = true;
    lifetime->closed_cv_.notify_all();
  });
  return {std::move(shared), std::move(lifetime)};
}

bool StoreLifetime::wait_closed(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return closed_cv_.wait_for(lock, limit, [this] { return closed_; });
}

}  // namespace mq::lib
