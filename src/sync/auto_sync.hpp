// Automatic sync: one background task per process that pushes the library to
// the signed-in gist account once local changes have settled.
//
// start_auto_sync spawns the task when the settings allow it (automatic sync
// on, a "github" or "gitee" account whose token is present; an empty token
// counts as present). The task then runs in cycles:
//
//   wait 3 s; then each cycle: the stop request; the settings (a failed read
//   backs off 30 s); the interval N = autoSyncSecond when 6 or more, else 5;
//   the debounce (a change less than N s ago: wait 1 s, redo the cycle);
//   the push, its log line, sync-log entry and event; N one-second steps,
//   the stop request looked at before each.
//
// It ends when it sees the stop request (top of a cycle or during the
// N-second wait) or when the settings no longer allow it, clearing `running`.
//
// The sync log keeps what the user needs to see: a push that changed nothing
// writes no entry, and a failure writes an entry only when its text differs
// from the last error entry written since the last push that got through, so
// neither an idle library nor a lasting failure pushes the real history out
// of the 100 kept entries.
//
// Waits are timers, never a sleeping worker. The task keeps the DbState and
// takes a share of the store for one cycle at a time, so the store may be
// closed and replaced under it (a cycle without a store counts as a failed
// settings read).
//
// Thread-safety: start and stop from any thread; the task runs one step at a
// time on the timers' threads. The flags are atomics; see AutoSyncState for
// the handover between a start and the task's end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "db/database.hpp"
#include "lib/app_handle.hpp"
#include "lib/state.hpp"
#include "records/sync.hpp"
#include "shell/bridge.hpp"
#include "sync/gist_api.hpp"

namespace mq::sync {

// What the task works with besides the store and its flags.
struct AutoSyncEnvironment {
  // Pushes the pending snippets of the current account (push_to_cloud).
  std::function<SyncResult<records::CloudSyncReport>(db::Database&)> push;
  // Where "auto-sync-completed" and "auto-sync-error" go (every window).
  shell::EventSink* events = nullptr;
  // Runs the work once after the delay, without blocking the caller.
  std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
  // The wall clock in whole Unix seconds; 0 before 1970.
  std::function<std::int64_t()> unix_now;
};

// The program's environment: push_to_cloud to `endpoints`, the application's
// events and runtime, the system clock.
AutoSyncEnvironment program_environment(lib::AppHandle& app, Endpoints endpoints);

// Starts the task unless one runs or the settings refuse; every outcome is a
// log line. `store` and `state` must outlive the task; `env` is copied.
void start_auto_sync(const AutoSyncEnvironment& env, lib::DbState& store, lib::AutoSyncState& state);

// Asks the running task to end; it sees the request at its next check.
void stop_auto_sync(lib::AutoSyncState& state);

// The task's interval for the autoSyncSecond setting, in seconds.
std::int32_t auto_sync_interval(std::int32_t auto_sync_second);

}  // namespace mq::sync
