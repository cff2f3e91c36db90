// The shared state that commands take as parameters, and the back end's
// readiness flag.
//
// - DbState ("db"): the store handle, registered by setup once the store is
//   open. Until then, and while a reset swaps the store, it holds none and
//   commands that take it fail with the dispatcher's "state not managed"
//   text. A command holds its own share of the handle for as long as it runs;
//   parts that live longer keep the DbState and take a share for each use, so
//   that `close` can wait for every share to go.
// - AutoSyncState ("state"): the automatic-sync task's two flags, registered
//   right after the store.
// - backend_ready: false until setup's last step, then true for good.
// - store_notice: what a start-up that salvaged a damaged store has to tell
//   the user, until it is told (taken) once.
//
// Thread-safety: every member may be used from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <optional>

#include "db/database.hpp"
#include "records/status.hpp"

namespace mq::lib {

class DbState {
 public:
  // Registers a freshly opened handle, of which the caller holds the only
  // share; ignored while one is registered.
  void manage(std::shared_ptr<db::Database> opened);
  // A share of the registered handle, or nullptr.
  std::shared_ptr<db::Database> get() const;

  // Unregisters the handle and waits until every share is gone and the store
  // has flushed and closed its folder. When shares are still held after
  // `limit`, registers the handle again and answers false.
  bool close(std::chrono::milliseconds limit);

 private:
  struct Closed {
    std::mutex mutex;
    std::condition_variable cv;
    bool closed = false;
  };

  mutable std::mutex mutex_;
  std::shared_ptr<db::Database> handle_;
  std::shared_ptr<Closed> closed_;
};

// `running`: a task of automatic sync exists; `stop`: that task is asked to
// end. `handover` orders a start against the task's end: a start clears
// `stop` and tests `running` under it, and the task ends (clears `running`)
// only under it, so that a restart racing the end either keeps the old task
// or starts a new one, never neither. `start_skipped` (under `handover`) tells
// a task about to end for its settings that a start found it running in the
// meantime, so it reads the settings again instead.
struct AutoSyncState {
  std::atomic<bool> running{false};
  std::atomic<bool> stop{false};
  std::mutex handover;
  bool start_skipped = false;
};

// One notice, handed out at most once.
class StoreNoticeSlot {
 public:
  void put(records::StoreNotice notice);
  // The notice, the first time only.
  std::optional<records::StoreNotice> take();

 private:
  std::mutex mutex_;
  std::optional<records::StoreNotice> notice_;
};

struct AppHandle;

// The shell's state registry as the dispatcher sees it.
struct SharedState {
  DbState db;
  AppHandle* app = nullptr;  // always there once the program runs
  std::atomic<bool> backend_ready{false};
  StoreNoticeSlot store_notice;

  void manage_auto_sync(std::shared_ptr<AutoSyncState> state);
  std::shared_ptr<AutoSyncState> auto_sync() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<AutoSyncState> auto_sync_;
};

}  // namespace mq::lib
