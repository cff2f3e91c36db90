// The WebDAV backup: one copy of the library on the user's server, as two
// files in the backup folder,
//   mirabelquill.json   the backup document exactly as exported
//   mirabelquill.meta   SyncMetadata, pretty: the writer's settings version
//                       and device, the upload time and the checksum
// and the operations over them: upload, restore, the smart sync that decides
// between them, conflict resolution, the metadata read, the delete and the
// connection test.
//
// The checksum ties the two files together and tells whether two libraries
// are the same. It is compute_checksum (SipHash-1-3, lower-case hex without
// leading zeros) of the document's restorable content (db::BackupExport):
// the document without "account_type", "config" and "timestamp", the
// members a restore does not apply. So a fresh export of an unchanged
// library matches the uploaded one, and two machines whose settings differ
// but whose libraries are equal are in sync. A downloaded document's content
// is rebuilt from its parsed text with the same writer.
//
// A restore replaces the whole library; the library it replaces is saved
// first as a restore point (restore_points.hpp), and when that cannot be
// written the restore stops with "IO error: ..." and changes nothing. A
// checksum mismatch is logged as a warning and the restore goes on.
//
// Every operation builds its client from the current settings and holds the
// process-wide WebDAV operation lock across its requests. Log lines go to
// "mirabelquill_lib::sync" with the "[Sync] " tag; no secret is logged.
//
// Thread-safety: safe from any thread; operations run one at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "paths/paths.hpp"
#include "records/sync.hpp"
#include "sync/webdav.hpp"

namespace mq::sync {

inline constexpr std::string_view kBackupDataFile = "mirabelquill.json";
inline constexpr std::string_view kBackupMetaFile = "mirabelquill.meta";

// SipHash-1-3 (zero key) of the text's UTF-8 bytes and one byte 0xFF, in
// lower-case hex without leading zeros: "abc" gives "ef09e0f4895a251d", "xy"
// the 15 digits "c219247aee81678".
std::string compute_checksum(std::string_view text);

// The checksum of a downloaded document: of the content rebuilt from its
// parsed text. A text that does not parse fails as the import would, with
// "Database error: Serialization error: ...".
SyncResult<std::string> checksum_of_document(std::string_view document);

// The upload: folder, then the document, then the metadata. Its result's
// timestamp, localTime and remoteTime are all the metadata's time.
SyncResult<records::WebDavSyncResult> upload_to_webdav(db::Database& db);

// The restore: metadata, then the document, a restore point of the current
// library in `restore_points` (none: "Sync error: Cannot find data
// directory"), then the import. Result: the finish time twice, then the
// metadata's time.
SyncResult<records::WebDavSyncResult> download_from_webdav(
    db::Database& db, const std::optional<std::filesystem::path>& restore_points);

// The smart sync: uploads when the server has no metadata file, answers
// "none" when the remote checksum equals the local one and "conflict" (with
// a ConflictInfo, nothing transferred) otherwise.
SyncResult<records::WebDavSyncResult> smart_sync(db::Database& db);

// keepLocal uploads; keepRemote restores; merge restores and warns that
// merging is not available.
SyncResult<records::WebDavSyncResult> resolve_conflict(db::Database& db,
                                                       const std::optional<std::filesystem::path>& restore_points,
                                                       records::ConflictResolution resolution);

// The remote metadata, none when the server has no metadata file.
SyncResult<std::optional<records::SyncMetadata>> get_remote_metadata(db::Database& db);

// DELETE of the data file, then of the metadata file; a missing file counts
// as deleted, and the metadata is left alone when the first DELETE fails.
SyncResult<void> delete_remote_backup(db::Database& db);

// PROPFIND of the base URL (not the folder, which may not exist yet).
SyncResult<void> test_webdav_connection(db::Database& db);

// The application data folder as display text (invalid UTF-8 replaced), or
// "Sync error: Cannot find data directory".
SyncResult<std::string> get_local_dir(const paths::KnownFolders& folders = paths::known_folders());

// "KeepLocal", "KeepRemote", "Merge": the names the log lines give.
std::string_view resolution_name(records::ConflictResolution resolution);

}  // namespace mq::sync
