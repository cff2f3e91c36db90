// The shared state that commands take as parameters, and the back end's
// readiness flag.
//
// - DbState ("db"): the store handle, registered by setup once the store is
//   open. Until then, and while reset_app swaps the store, it holds none and
//   commands that take it fail with the dispatcher's "state not managed"
//   text. A command holds its own share of the handle for as long as it runs;
//   parts that live longer keep the DbState and take the handle for each use,
//   so that a reset can wait for every share to go and close the store.
// - AutoSyncState ("state"): the automatic-sync task's two flags, registered
//   right after the store.
// - backend_ready: false until setup's last step, then true for good.
//
// Thread-safety: every member may be used from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "db/database.hpp"

namespace mq::lib {

class DbState {
 public:
  // Registers `handle`; replaces nothing (call take first).
  void manage(std::shared_ptr<db::Database> handle);
  // A share of the registered handle, or nullptr.
  std::shared_ptr<db::Database> get() const;
  // Unregisters the handle and returns it.
  std::shared_ptr<db::Database> take();

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<db::Database> handle_;
};

struct AutoSyncState {
  std::atomic<bool> running{false};
  std::atomic<bool> stop{false};
};

struct AppHandle;

// The shell's state registry as the dispatcher sees it.
struct SharedState {
  DbState db;
  AppHandle* app = nullptr;  // always there once the program runs
  std::atomic<bool> backend_ready{false};

  void manage_auto_sync(std::shared_ptr<AutoSyncState> state);
  std::shared_ptr<AutoSyncState> auto_sync() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<AutoSyncState> auto_sync_;
};

// Wraps a freshly opened handle so that the caller can wait until the last
// share of it is gone and the store is closed.
class StoreLifetime {
 public:
  // The handle to share in place of `opened`; `opened` must be its only
  // holder.
  static std::pair<std::shared_ptr<db::Database>, std::shared_ptr<StoreLifetime>> track(
      std::shared_ptr<db::Database> opened);

  // True once every share is gone and the store has closed; false when
  // `limit` passed first.
  bool wait_closed(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable closed_cv_;
  bool closed_ = false;
};

}  // namespace mq::lib
