#include "lib/state.hpp"

#include <utility>

namespace mq::lib {

void DbState::manage(std::shared_ptr<db::Database> opened) {
  std::lock_guard lock(mutex_);
  if (handle_ || !opened) return;
  auto closed = std::make_shared<Closed>();
  db::Database* raw = opened.get();
  // The last share drops the real handle (the store flushes and closes its
  // folder) and then tells whoever waits in close().
  handle_ = std::shared_ptr<db::Database>(raw, [opened = std::move(opened), closed](db::Database*) mutable {
    opened.reset();
    std::lock_guard lock(closed->mutex);
    closed->closed = true;
    closed->cv.notify_all();
  });
  closed_ = std::move(closed);
}

std::shared_ptr<db::Database> DbState::get() const {
  std::lock_guard lock(mutex_);
  return handle_;
}

bool DbState::close(std::chrono::milliseconds limit) {
  std::weak_ptr<db::Database> weak;
  std::shared_ptr<Closed> closed;
  {
    std::lock_guard lock(mutex_);
    if (!handle_) return true;
    weak = handle_;
    closed = std::move(closed_);
    handle_.reset();
  }
  std::unique_lock wait(closed->mutex);
  if (closed->cv.wait_for(wait, limit, [&] { return closed->closed; })) return true;
  wait.unlock();
  // Someone still holds a share: give the handle back.
  {
    std::lock_guard lock(mutex_);
    handle_ = weak.lock();
    if (handle_) {
      closed_ = std::move(closed);
      return false;
    }
  }
  // The last share went just now; its store is closing.
  wait.lock();
  closed->cv.wait(wait, [&] { return closed->closed; });
  return true;
}

void StoreNoticeSlot::put(records::StoreNotice notice) {
  std::lock_guard lock(mutex_);
  notice_ = std::move(notice);
}

std::optional<records::StoreNotice> StoreNoticeSlot::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(notice_, std::nullopt);
}

void SharedState::manage_auto_sync(std::shared_ptr<AutoSyncState> state) {
  std::lock_guard lock(mutex_);
  if (!auto_sync_) auto_sync_ = std::move(state);
}

std::shared_ptr<AutoSyncState> SharedState::auto_sync() const {
  std::lock_guard lock(mutex_);
  return auto_sync_;
}

}  // namespace mq::lib
