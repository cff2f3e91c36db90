// The flusher: one background thread per open store that makes writes
// durable without an explicit flush.
//
// Every period (500 ms by default) it seals the current IO buffer, whose
// write then goes to the IO pool, spends up to half the period cleaning log
// segments, syncs the data file and sleeps for the rest of the period. When
// its owner lets go of it, it stops cleaning, syncing and sleeping and only
// seals buffers until a roll finds nothing left, then ends; the owner waits
// for that and joins it.
//
// Shutdown protocol: the thread holds the state mutex for a whole cycle and
// releases it only while it sleeps on the condition variable, so the owner
// can ask for shutdown (Running -> ShuttingDown) only between cycles, and
// its notification cuts the sleep short. The thread alone sets ShutDown, at
// its end, and notifies; the owner waits for that (checking every 100 ms)
// before it joins.
//
// Failure: a failed roll, cleaning step or sync puts the store in its
// failed state (FlushTarget::fail) and ends the thread. Nothing would make
// writes durable in the background any more, so the store must not accept
// them as if it did; and after a failed sync the kernel may have dropped
// the dirty pages, so a later sync that succeeds proves nothing and must
// never be taken for durability.
//
// Log target: vellum::flusher.
//
// Thread-safety: a Flusher is owned by one holder (the store's flusher
// slot); its thread shares only the state, the condition variable and its
// own handle to what it flushes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "vellum/error.hpp"
#include "vellum/fs/fs.hpp"

namespace vellum {

// What the flusher works on: the page cache of an open store and its log.
class FlushTarget {
 public:
  virtual ~FlushTarget() = default;
  // Seals the current IO buffer when it holds bytes; the bytes sealed.
  virtual StoreResult<uint64_t> roll_iobuf() = 0;
  // Rewrites at most one page out of a segment being cleaned; false when
  // there was nothing to clean.
  virtual StoreResult<bool> attempt_gc() = 0;
  // Syncs the data file.
  virtual fs::IoResult<void> sync() = 0;
  // Puts the store in its failed state: from now on every write and flush
  // returns `error`, until the store is opened again.
  virtual void fail(StoreError error) = 0;
};

enum class ShutdownState : uint8_t { Running = 0, ShuttingDown = 1, ShutDown = 2 };

class Flusher {
 public:
  // Starts the thread, named `name`, cycling every `period_ms`. Io when the
  // system refuses a thread.
  static StoreResult<std::unique_ptr<Flusher>> start(std::string name, std::shared_ptr<FlushTarget> target,
                                                     uint64_t period_ms);

  // Asks the thread to shut down, waits until it has sealed what was
  // pending and ended, and joins it.
  ~Flusher();
  Flusher(const Flusher&) = delete;
  Flusher& operator=(const Flusher&) = delete;

  struct Shared {
    std::mutex mutex;
    ShutdownState state = ShutdownState::Running;
    std::condition_variable cv;
    // Set when the thread ended by an exception instead of returning.
    std::optional<std::string> fault;
  };

 private:
  Flusher() = default;

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::mutex join_mutex_;
  std::thread thread_;
};

namespace flusher {

// The thread's body: cycles until shutdown is asked for and a roll finds
// nothing, or until a roll, a cleaning step or a sync fails. Sets ShutDown
// at its end.
void run(Flusher::Shared& shared, FlushTarget& target, uint64_t period_ms);

}  // namespace flusher

}  // namespace vellum
