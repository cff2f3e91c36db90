#include "stats/worker.hpp"

#include <utility>

#include "base/log.hpp"

namespace mq::stats {
namespace {
constexpr std::string_view kTarget = "mirabelquill_lib::stats";
const std::string kNoStore = "the store is closed";
}  // namespace

StatsWorker::StatsWorker(const expansion::LocalClock& clock) : clock_(clock) {}

StatsWorker::~StatsWorker() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    running_ = false;
  }
  queued_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StatsWorker::start(StoreSource store) {
  std::lock_guard lock(mutex_);
  if (thread_.joinable() || closed_) return;
  running_ = true;
  thread_ = std::thread(&StatsWorker::run, this, std::move(store));
}

void StatsWorker::send_expansion_event(std::string_view usage_key, std::uint64_t chars_saved) {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    queue_.emplace_back(Event{std::string(usage_key), chars_saved});
  }
  queued_.notify_one();
}

Outcome StatsWorker::reset(db::Database& db) {
  std::future<Outcome> done;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return remove_usage_stats(db);
    Reset reset;
    done = reset.done.get_future();
    queue_.emplace_back(std::move(reset));
  }
  queued_.notify_one();
  return done.get();
}

void StatsWorker::run(StoreSource store) {
  MQ_INFO(kTarget, "[Stats] Background worker started");
  for (;;) {
    Message message;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return !queue_.empty() || closed_; });
      if (queue_.empty()) break;
      message = std::move(queue_.front());
      queue_.pop_front();
    }
    const std::shared_ptr<db::Database> db = store();
    if (auto* event = std::get_if<Event>(&message)) {
      auto recorded = db ? record_expansion(*db, event->key, event->chars_saved, clock_.now())
                         : Outcome(base::unexpected(kNoStore));
      if (!recorded) MQ_ERROR(kTarget, "[Stats] Failed to record expansion: {}", recorded.error());
    } else {
      std::get<Reset>(message).done.set_value(db ? remove_usage_stats(*db) : Outcome(base::unexpected(kNoStore)));
    }
  }
  MQ_INFO(kTarget, "[Stats] Background worker stopped");
}

}  // namespace mq::stats
