#include "sync/auto_sync.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/log.hpp"
#include "records/kit.hpp"
#include "sync/cloud.hpp"
#include "db/data_change.hpp"

namespace mq::sync {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::sync::auto_sync";

constexpr std::chrono::seconds kStartWait{3};
constexpr std::chrono::seconds kConfigBackoff{30};
constexpr std::chrono::seconds kStep{1};

// Why the settings do not allow a task, or none when they do.
enum class Refusal { None, Disabled, Local, NoToken };

Refusal refusal(const records::Config& config) {
  if (!config.auto_sync) return Refusal::Disabled;
  if (config.account_type == "local") return Refusal::Local;
  if (config.account_type == "github" && config.github_token) return Refusal::None;
  if (config.account_type == "gitee" && config.gitee_token) return Refusal::None;
  return Refusal::NoToken;
}

// The settings, or the text of why they cannot be read.
base::Result<records::Config, std::string> read_settings(const std::shared_ptr<db::Database>& db) {
  if (!db) return base::unexpected(std::string("the store is closed"));
  auto config = db->get_config();
  if (!config) return base::unexpected(config.error().to_string());
  return std::move(*config);
}

std::int64_t system_unix_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

class Task : public std::enable_shared_from_this<Task> {
 public:
  Task(AutoSyncEnvironment env, lib::DbState& store, lib::AutoSyncState& state)
      : env_(std::move(env)), store_(store), state_(state) {}

  void begin() { later(kStartWait, [](Task& task) { task.cycle(); }); }

 private:
  void later(std::chrono::milliseconds delay, void (*step)(Task&)) {
    env_.after(delay, [self = shared_from_this(), step] { step(*self); });
  }

  // Clears `running` if `stop` is set; true when the task is to end.
  bool ends_on_stop() {
    std::lock_guard lock(state_.handover);
    if (!state_.stop.load()) return false;
    state_.running.store(false);
    return true;
  }

  // Clears `running` unless a start found the task running since the top of
  // this cycle; true when the task is to end.
  bool ends_for_settings() {
    std::lock_guard lock(state_.handover);
    if (std::exchange(state_.start_skipped, false)) return false;
    state_.running.store(false);
    return true;
  }

  void end_for_settings(std::string_view line) {
    if (!ends_for_settings()) {
      later(std::chrono::milliseconds(0), [](Task& task) { task.cycle(); });
      return;
    }
    MQ_INFO(kTarget, "{}", line);
    MQ_INFO(kTarget, "[AutoSync] Background task stopped");
  }

  void cycle() {
    {
      std::lock_guard lock(state_.handover);
      state_.start_skipped = false;
    }
    if (ends_on_stop()) {
      MQ_INFO(kTarget, "[AutoSync] Received stop signal, exiting");
      MQ_INFO(kTarget, "[AutoSync] Background task stopped");
      return;
    }
    std::shared_ptr<db::Database> db = store_.get();
    auto config = read_settings(db);
    if (!config) {
      MQ_ERROR(kTarget, "[AutoSync] Failed to get config: {}", config.error());
      later(kConfigBackoff, [](Task& task) { task.cycle(); });
      return;
    }
    switch (refusal(*config)) {
      case Refusal::Disabled: return end_for_settings("[AutoSync] Auto sync disabled, stopping");
      case Refusal::Local: return end_for_settings("[AutoSync] Changed to local account, stopping");
      case Refusal::NoToken: return end_for_settings("[AutoSync] Token removed, stopping");
      case Refusal::None: break;
    }
    const std::int32_t interval = auto_sync_interval(config->auto_sync_second);

    const std::int64_t last_change = db::last_data_change();
    std::uint64_t elapsed = std::numeric_limits<std::uint64_t>::max();
    if (last_change != 0) {
      const std::int64_t now = env_.unix_now();
      elapsed = now > last_change ? static_cast<std::uint64_t>(now - last_change) : 0;
      if (elapsed < static_cast<std::uint64_t>(interval)) {
        MQ_DEBUG(kTarget, "[AutoSync] Data changed {}s ago, waiting {}s more before sync (debounce)", elapsed,
                 static_cast<std::uint64_t>(interval) - elapsed);
        later(kStep, [](Task& task) { task.cycle(); });
        return;
      }
    }

    MQ_INFO(kTarget, "[AutoSync] Starting push ({}s since last change)...", elapsed);
    auto pushed = env_.push(*db);
    if (pushed) {
      record_report(*db, *pushed);
    } else {
      record_failure(*db, pushed.error().to_string());
    }
    db.reset();

    MQ_DEBUG(kTarget, "[AutoSync] Next sync in {} seconds", interval);
    wait(interval);
  }

  void record_report(db::Database& db, const records::CloudSyncReport& report) {
    const records::SyncStats& stats = report.stats;
    MQ_INFO(kTarget, "[AutoSync] Sync completed: {} created, {} updated, {} deleted, {} failed", stats.created,
            stats.updated, stats.deleted, stats.failed);
    last_error_entry_.reset();
    if (stats.created != 0 || stats.updated != 0 || stats.deleted != 0 || stats.failed != 0) {
      records::SyncLogDetails details{.created = static_cast<std::uint32_t>(stats.created),
                                      .updated = static_cast<std::uint32_t>(stats.updated),
                                      .deleted = static_cast<std::uint32_t>(stats.deleted),
                                      .failed = static_cast<std::uint32_t>(stats.failed),
                                      .conflicts = {}};
      if (auto added = db.add_sync_log("push", "success", report.message, std::move(details)); !added) {
        MQ_ERROR(kTarget, "[AutoSync] Failed to add sync log: {}", added.error().to_string());
      }
    }
    env_.events->emit("auto-sync-completed", records::write_json(report));
  }

  void record_failure(db::Database& db, const std::string& text) {
    MQ_ERROR(kTarget, "[AutoSync] Sync failed: {}", text);
    if (last_error_entry_ != text) {
      if (auto added = db.add_sync_log("push", "error", text, std::nullopt); !added) {
        MQ_ERROR(kTarget, "[AutoSync] Failed to add error log: {}", added.error().to_string());
      } else {
        last_error_entry_ = text;
      }
    }
    env_.events->emit("auto-sync-error", records::write_json(text));
  }

  // One second of the N-second wait, `remaining` seconds left.
  void wait(std::int32_t remaining) {
    if (remaining == 0) return cycle();
    if (ends_on_stop()) {
      MQ_INFO(kTarget, "[AutoSync] Received stop signal during wait, exiting");
      return;
    }
    env_.after(kStep, [self = shared_from_this(), remaining] { self->wait(remaining - 1); });
  }

  AutoSyncEnvironment env_;
  lib::DbState& store_;
  lib::AutoSyncState& state_;
  // The text of the last error entry written since the last push that
  // returned a report.
  std::optional<std::string> last_error_entry_;
};

}  // namespace

std::int32_t auto_sync_interval(std::int32_t auto_sync_second) { return auto_sync_second >= 6 ? auto_sync_second : 5; }

AutoSyncEnvironment program_environment(lib::AppHandle& app, Endpoints endpoints) {
  return {.push = [endpoints = std::move(endpoints)](db::Database& db) { return push_to_cloud(db, endpoints); },
          .events = &app.events,
          .after = [&runtime = app.runtime](std::chrono::milliseconds delay,
                                            std::function<void()> work) { runtime.after(delay, std::move(work)); },
          .unix_now = system_unix_now};
}

void start_auto_sync(const AutoSyncEnvironment& env, lib::DbState& store, lib::AutoSyncState& state) {
  {
    std::lock_guard lock(state.handover);
    state.stop.exchange(false);
    if (state.running.load()) {
      state.start_skipped = true;
      MQ_INFO(kTarget, "[AutoSync] Already running, skipping start");
      return;
    }
  }
  auto config = read_settings(store.get());
  if (!config) {
    MQ_ERROR(kTarget, "[AutoSync] Failed to get config: {}", config.error());
    return;
  }
  switch (refusal(*config)) {
    case Refusal::Disabled:
      MQ_INFO(kTarget, "[AutoSync] Auto sync disabled, not starting");
      return;
    case Refusal::Local:
      MQ_INFO(kTarget, "[AutoSync] Local account, not starting auto sync");
      return;
    case Refusal::NoToken:
      MQ_INFO(kTarget, "[AutoSync] No token configured, not starting auto sync");
      return;
    case Refusal::None:
      break;
  }
  bool idle = false;
  if (!state.running.compare_exchange_strong(idle, true)) {
    MQ_INFO(kTarget, "[AutoSync] Already running, skipping start");
    return;
  }
  MQ_INFO(kTarget, "[AutoSync] Starting background auto sync task");
  auto task = std::make_shared<Task>(env, store, state);
  env.after(std::chrono::milliseconds(0), [task] { task->begin(); });
}

void stop_auto_sync(lib::AutoSyncState& state) {
  MQ_INFO(kTarget, "[AutoSync] Stopping background auto sync task");
  state.stop.store(true);
}

}  // namespace mq::sync
