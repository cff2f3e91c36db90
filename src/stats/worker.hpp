// The statistics worker: one thread that folds every reported expansion
// into the stored record (usage_stats.hpp), one at a time, so the
// expansion executor never waits for the store.
//
// `start` gives the worker where to find the store and starts the thread
// ("[Stats] Background worker started"); it happens once (set-up), a second
// call changes nothing. Until then events are dropped without a trace. The
// worker takes a share of the store for each message only, so that the
// store can be closed (and reopened) while it runs; a message that finds no
// store fails like a store failure.
// Events travel through an unbounded queue: sending never blocks and never
// fails. A failed recording is logged ("[Stats] Failed to record
// expansion: ...") and the worker goes on with the next event.
//
// Resets travel through the same queue: `reset` waits until the worker has
// recorded every event sent before it, removes the record and answers. So
// an event being recorded while the reset arrives cannot write its older
// counts back over the removal. Without a running worker the record is
// removed at once.
//
// The destructor closes the queue; the worker records what is queued, logs
// "[Stats] Background worker stopped" and is joined. Events sent after that are dropped.
//
// Thread-safety: every member may be called from any thread; the clock
// must outlive the worker and be callable from its thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "db/database.hpp"
#include "expansion/clock.hpp"
#include "stats/expansion_events.hpp"
#include "stats/usage_stats.hpp"

namespace mq::stats {

class StatsWorker final : public ExpansionEvents {
 public:
  // The open store, or nullptr while there is none.
  using StoreSource = std::function<std::shared_ptr<db::Database>()>;

  explicit StatsWorker(const expansion::LocalClock& clock);
  ~StatsWorker() override;
  StatsWorker(const StatsWorker&) = delete;
  StatsWorker& operator=(const StatsWorker&) = delete;

  void start(StoreSource store);

  void send_expansion_event(std::string_view usage_key, std::uint64_t chars_saved) override;

  // Removes the stored record after every event sent before; `db` is used
  // only when no worker runs.
  Outcome reset(db::Database& db);

  const expansion::LocalClock& clock() const { return clock_; }

 private:
  struct Event {
    std::string key;
    std::uint64_t chars_saved;
  };
  struct Reset {
    std::promise<Outcome> done;
  };
  using Message = std::variant<Event, Reset>;

  void run(StoreSource store);

  const expansion::LocalClock& clock_;
  std::mutex mutex_;  // guards the members below
  std::condition_variable queued_;
  std::deque<Message> queue_;
  bool running_ = false;  // started and not yet closed
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace mq::stats
