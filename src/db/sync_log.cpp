/*
 * Keeps each log entry as a record of its own and works out the order only on reading: a prefix
 * scan gives the keys, each text is parsed, and the result is sorted by time. Adding writes the
 * entry first and trims from a reading made afterwards, so the new entry counts toward the cap.
 * Clearing goes by keys alone, so it also removes entries that cannot be parsed.
 */
#include "db/sync_log.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "db/library_writes.hpp"
#include "records/kit.hpp"
#include "db/data_change.hpp"

namespace mq::db {
namespace {

// A parsed entry with the store key it was found under; trimming removes by this key and does not
// rely on the `id` inside the text.
struct StoredLog {
  std::string key;
  records::SyncLog log;
};

// The readable entries, newest first (equal times in key order).
DbResult<std::vector<StoredLog>> read_logs(const Database& db) {
  MQ_TRY(auto keys, db.scan_keys(keys::kSyncLogPrefix, kSyncLogKeysRead));
  std::vector<StoredLog> logs;
  for (std::string& key : keys) {
    MQ_TRY(auto text, db.get_raw(key));
    // The key can vanish between the scan and this read.
    if (!text) continue;
    auto log = records::read_json<records::SyncLog>(*text);
    if (!log) continue;  // a damaged entry never blocks the history
    logs.push_back({std::move(key), std::move(log).value()});
  }
  std::stable_sort(logs.begin(), logs.end(),
                   [](const StoredLog& a, const StoredLog& b) { return a.log.timestamp > b.log.timestamp; });
  return logs;
}

std::int64_t now_unix_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

DbResult<records::SyncLog> Database::add_sync_log(std::string action, std::string status, std::string message,
                                                  std::optional<records::SyncLogDetails> details) {
  records::SyncLog log;
  log.id = new_record_key(keys::kSyncLogPrefix);
  log.timestamp = now_unix_millis();
  log.action = std::move(action);
  log.status = std::move(status);
  log.message = std::move(message);
  log.details = std::move(details);
  MQ_TRY_VOID(put_raw(log.id, records::write_json(log)));

  // The entry is stored by now, so an error from here on reports a failed trim, not a lost entry.
  // With 102 readable entries, indexes 100 and 101 are removed.
  MQ_TRY(auto logs, read_logs(*this));
  if (logs.size() > kSyncLogKept) {
    for (std::size_t i = kSyncLogKept; i < logs.size(); ++i) MQ_TRY_VOID(remove_key(*this, logs[i].key));
    MQ_TRY_VOID(db::mark_data_changed(store()));
  }
  return log;
}

DbResult<std::vector<records::SyncLog>> Database::get_sync_logs() const {
  MQ_TRY(auto stored, read_logs(*this));
  std::vector<records::SyncLog> logs;
  logs.reserve(stored.size());
  for (StoredLog& entry : stored) logs.push_back(std::move(entry.log));
  return logs;
}

DbResult<void> Database::clear_sync_logs() {
  MQ_TRY(auto keys, scan_keys(keys::kSyncLogPrefix, kScanAll));
  for (const std::string& key : keys) MQ_TRY_VOID(remove_key(*this, key));
  return db::mark_data_changed(store());
}

}  // namespace mq::db
