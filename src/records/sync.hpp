// Records of synchronisation: the sync log entry and its details (stored),
// the metadata kept beside a WebDAV backup, the reports of cloud and WebDAV
// runs (written as command results and event payloads) and the user's choice
// for a WebDAV conflict (read from a command argument).
//
// Member names are camelCase, except SyncMetadata's, which are snake_case.
// No member has a reading fallback: each is
// required or optional. Every absent optional member is written as null,
// except WebDavSyncResult's `conflict`, which is then left out.
//
// SyncMetadata is written pretty into the metadata file and compact as a
// command result; CloudSyncReport has a log form:
//   CloudSyncReport { success: true, action: "push", message: "...",
//     stats: SyncStats { created: 1, updated: 0, deleted: 0, failed: 0 },
//     timestamp: 1700000000 }   (on one line)
//
// Thread-safety: plain values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/kit.hpp"

namespace mq::records {

// A conflict between the local and the remote copy of a snippet, as the
// front end reports it. The times are texts the system never parses, and
// `resolution` is free text (not checked against ConflictResolution).
struct SyncConflict {
  std::string snippet_key;
  std::string snippet_name;
  std::string local_updated;
  std::string remote_updated;
  std::optional<std::string> resolution;

  static const RecordDef& json_def();
  friend bool operator==(const SyncConflict&, const SyncConflict&) = default;
};

// The counts and conflicts of one run, kept in a log entry.
struct SyncLogDetails {
  std::uint32_t created = 0;
  std::uint32_t updated = 0;
  std::uint32_t deleted = 0;
  std::uint32_t failed = 0;
  std::vector<SyncConflict> conflicts;  // required, may be empty

  static const RecordDef& json_def();
  friend bool operator==(const SyncLogDetails&, const SyncLogDetails&) = default;
};

// One entry of the sync history, stored under its own `id`.
struct SyncLog {
  std::string id;              // "sync_log_" and a UUID v4, also its store key
  std::int64_t timestamp = 0;  // Unix milliseconds
  std::string action;          // free text, e.g. "push"
  std::string status;          // free text, e.g. "success" or "error"
  std::string message;
  std::optional<SyncLogDetails> details;

  static const RecordDef& json_def();
  friend bool operator==(const SyncLog&, const SyncLog&) = default;
};

// Which side wins a WebDAV conflict. Merge is handled as KeepRemote.
enum class ConflictResolution { KeepLocal, KeepRemote, Merge };
constexpr std::array<std::string_view, 3> json_spellings(ConflictResolution) {
  return {"keepLocal", "keepRemote", "merge"};
}

// The metadata file beside a WebDAV backup.
struct SyncMetadata {
  std::string version;         // the writing device's settings `version`
  std::string machine_id;      // the writing device's identifier
  std::int64_t timestamp = 0;  // Unix seconds
  std::string checksum;        // of the backup document's text

  static const RecordDef& json_def();
  friend bool operator==(const SyncMetadata&, const SyncMetadata&) = default;
};

// The counts of one gist run.
struct SyncStats {
  std::uint64_t created = 0;
  std::uint64_t updated = 0;
  std::uint64_t deleted = 0;
  std::uint64_t failed = 0;

  static const RecordDef& json_def();
  std::string debug_string() const;
  friend bool operator==(const SyncStats&, const SyncStats&) = default;
};

// The report of a gist push, pull or full sync.
struct CloudSyncReport {
  bool success = false;  // exactly when stats.failed is 0
  std::string action;    // "push", "pull" or "sync"
  std::string message;
  SyncStats stats;
  std::int64_t timestamp = 0;  // Unix seconds

  static const RecordDef& json_def();
  std::string debug_string() const;
  friend bool operator==(const CloudSyncReport&, const CloudSyncReport&) = default;
};

// The two sides of a WebDAV conflict.
struct ConflictInfo {
  std::int64_t local_timestamp = 0;   // Unix seconds, when the check began
  std::int64_t remote_timestamp = 0;  // the remote metadata's timestamp
  std::string local_machine_id;
  std::string remote_machine_id;
  std::string local_checksum;
  std::string remote_checksum;

  static const RecordDef& json_def();
  friend bool operator==(const ConflictInfo&, const ConflictInfo&) = default;
};

// The result of a WebDAV operation.
struct WebDavSyncResult {
  bool success = false;
  std::string action;  // "upload", "download", "none" or "conflict"
  std::string message;
  std::int64_t timestamp = 0;  // Unix seconds
  std::optional<std::int64_t> local_time;
  std::optional<std::int64_t> remote_time;
  std::optional<ConflictInfo> conflict;  // left out of the text when absent

  static const RecordDef& json_def();
  friend bool operator==(const WebDavSyncResult&, const WebDavSyncResult&) = default;
};

}  // namespace mq::records
