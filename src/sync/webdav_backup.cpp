/*
 * Moves the library between the local database and two remote files, a document and the metadata
 * that describes it. The public operations take the operation lock, build a client from the
 * settings and then talk to the server; upload_locked and download_locked hold the actual steps
 * and expect the lock to be held already. smart_sync compares the local content's checksum with
 * the one in the remote metadata and either uploads, reports equality or returns a conflict, which
 * resolve_conflict settles by calling one of the locking operations. A restore passes through
 * save_restore_point before the import touches the library.
 */
#include "sync/webdav_backup.hpp"

#include <fmt/format.h>

#include <chrono>

#include "base/log.hpp"
#include "base/siphash.hpp"
#include "db/backup.hpp"
#include "records/kit.hpp"
#include "sync/restore_points.hpp"
#include "text/unicode.hpp"

namespace mq::sync {
namespace {

using records::ConflictResolution;
using records::SyncError;
using records::SyncMetadata;
using records::WebDavSyncResult;

constexpr std::string_view kTarget = "mirabelquill_lib::sync";

// Whole seconds since the Unix epoch, the unit of the timestamps put into metadata and results
// here.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

SyncResult<SyncMetadata> read_metadata(std::string_view bytes) {
  auto metadata = records::read_json<SyncMetadata>(bytes);
  if (!metadata) return base::unexpected(SyncError(std::move(metadata).error()));
  return std::move(metadata).value();
}

// The remote metadata, none on 404.
SyncResult<std::optional<SyncMetadata>> fetch_metadata(WebDavClient& client, std::string_view folder) {
  auto body = client.get(backup_file_path(folder, kBackupMetaFile));
  if (!body) {
    // Only a 404 means that there is no backup. Other failures must stay errors, because
    // smart_sync answers an empty result by uploading: a refused login read as "none" would start
    // an upload.
    if (body.error().kind() == SyncError::Kind::RemoteNotFound) return std::optional<SyncMetadata>();
    return base::unexpected(std::move(body).error());
  }
  MQ_TRY(SyncMetadata metadata, read_metadata(*body));
  return std::optional<SyncMetadata>(std::move(metadata));
}

// The upload's steps, under the operation lock the caller holds.
SyncResult<WebDavSyncResult> upload_locked(db::Database& db) {
  MQ_TRY(auto client_and_folder, webdav_client_from_config(db));
  auto& [client, folder] = client_and_folder;
  // Read again because webdav_client_from_config returns only the client and the folder, while the
  // metadata needs the version and the machine id.
  auto config = db.get_config();
  if (!config) return base::unexpected(SyncError(config.error()));
  MQ_INFO(kTarget, "[Sync] Starting upload to WebDAV...");
  client.ensure_directory(folder);
  // The checksum and the uploaded document come from this one export. Two separate exports could
  // differ if the library changed in between, and the metadata would then describe another
  // document.
  auto exported = db.export_backup_with_content();
  if (!exported) return base::unexpected(SyncError(exported.error()));
  SyncMetadata metadata;
  metadata.version = config->version;
  metadata.machine_id = config->machine_id;
  metadata.timestamp = unix_now();
  metadata.checksum = compute_checksum(exported->content);
  // The document goes first. If its PUT fails, the function returns here and the remote metadata
  // is not replaced by one for a document that never arrived.
  MQ_TRY_VOID(client.put(backup_file_path(folder, kBackupDataFile), exported->document));
  MQ_TRY_VOID(client.put(backup_file_path(folder, kBackupMetaFile), records::write_pretty_json(metadata)));
  MQ_INFO(kTarget, "[Sync] Upload completed, checksum: {}", metadata.checksum);
  WebDavSyncResult result;
  result.success = true;
  result.action = "upload";
  result.message = "Backup uploaded successfully";
  result.timestamp = metadata.timestamp;
  result.local_time = metadata.timestamp;
  result.remote_time = metadata.timestamp;
  return result;
}

// Both remote files are fetched and the document is parsed before anything local is written, so a
// network failure or unreadable JSON ends the restore early. Like upload_locked, it relies on the
// caller's lock.
SyncResult<WebDavSyncResult> download_locked(db::Database& db,
                                             const std::optional<std::filesystem::path>& restore_points) {
  MQ_TRY(auto client_and_folder, webdav_client_from_config(db));
  auto& [client, folder] = client_and_folder;
  MQ_INFO(kTarget, "[Sync] Starting download from WebDAV...");
  MQ_TRY(std::string meta_bytes, client.get(backup_file_path(folder, kBackupMetaFile)));
  MQ_TRY(SyncMetadata metadata, read_metadata(meta_bytes));
  MQ_TRY(std::string data_bytes, client.get(backup_file_path(folder, kBackupDataFile)));
  // The checksum and the import both use this converted text, so what is checked is also what is
  // restored.
  const std::string document = text::utf8_lossy(data_bytes);
  data_bytes = std::string();
  MQ_TRY(std::string checksum, checksum_of_document(document));
  if (checksum != metadata.checksum) {
    MQ_WARN(kTarget, "[Sync] Checksum mismatch: expected {}, got {}", metadata.checksum, checksum);
  }

  // The way back: the library as it stands, saved before anything changes.
  if (!restore_points) return base::unexpected(SyncError::other("Cannot find data directory"));
  auto current = db.export_backup();
  if (!current) return base::unexpected(SyncError(current.error()));
  // This has to succeed before the import: MQ_TRY returns on failure, and the library has not been
  // replaced at that point.
  MQ_TRY(std::filesystem::path saved,
         save_restore_point(*restore_points, *current, std::chrono::system_clock::now()));
  MQ_INFO(kTarget, "[Sync] Library before the restore saved to {}", text::utf8_lossy(saved.string()));

  auto imported = db.import_backup(document);
  // When the import fails, the restore point just saved stays in its folder.
  if (!imported) return base::unexpected(SyncError(imported.error()));
  MQ_INFO(kTarget, "[Sync] Download completed, restored from timestamp: {}", metadata.timestamp);
  // Taken after the import, so the result gives the time the restore finished, while remote_time
  // tells when the backup was made.
  const std::int64_t finished = unix_now();
  WebDavSyncResult result;
  result.success = true;
  result.action = "download";
  result.message = "Backup restored successfully";
  result.timestamp = finished;
  result.local_time = finished;
  result.remote_time = metadata.timestamp;
  return result;
}

}  // namespace

// Checksums are compared as text, so both sides must use this same unpadded form. A hash whose top
// digit is zero has 15 digits, and a padded copy of it would count as different.
std::string compute_checksum(std::string_view text) { return fmt::format("{:x}", base::siphash13(text, 0xff)); }

// Parsing and writing the content again makes the result independent of the whitespace in the
// downloaded text. The parse error is wrapped in a DbError first, which gives it the database
// error's wording.
SyncResult<std::string> checksum_of_document(std::string_view document) {
  auto parsed = records::read_json<records::Value>(document);
  if (!parsed) return base::unexpected(SyncError(records::DbError(std::move(parsed).error())));
  return compute_checksum(db::backup_content(std::move(parsed).value()));
}

// The lock lives in a named variable until the upload has returned, so it covers all of its
// requests.
SyncResult<WebDavSyncResult> upload_to_webdav(db::Database& db) {
  auto lock = operation_lock();
  return upload_locked(db);
}

SyncResult<WebDavSyncResult> download_from_webdav(db::Database& db,
                                                  const std::optional<std::filesystem::path>& restore_points) {
  auto lock = operation_lock();
  return download_locked(db, restore_points);
}

// Decides by checksum alone; the two timestamps are reported but never compared to pick a newer
// side. The remote document is not downloaded, only its metadata.
SyncResult<WebDavSyncResult> smart_sync(db::Database& db) {
  auto lock = operation_lock();
  MQ_INFO(kTarget, "[Sync] Starting smart sync...");
  auto config = db.get_config();
  if (!config) return base::unexpected(SyncError(config.error()));
  // Taken before the first request, so the reported time is when the sync started, not when the
  // server answered.
  const std::int64_t now = unix_now();
  MQ_TRY(auto client_and_folder, webdav_client_from_config(db));
  auto& [client, folder] = client_and_folder;
  MQ_TRY(std::optional<SyncMetadata> remote, fetch_metadata(client, folder));
  if (!remote) {
    MQ_INFO(kTarget, "[Sync] No remote backup found, uploading...");
    // Calls upload_locked because the lock is already held here; upload_to_webdav would wait for a
    // lock that this same thread owns. The upload builds its own client from the settings.
    return upload_locked(db);
  }

  auto exported = db.export_backup_with_content();
  if (!exported) return base::unexpected(SyncError(exported.error()));
  const std::string local_checksum = compute_checksum(exported->content);
  WebDavSyncResult result;
  result.timestamp = now;
  result.remote_time = remote->timestamp;
  // With "ab12" on both sides the answer is "none"; with "ab12" here and "ab13" on the server, the
  // code below reports a conflict.
  if (local_checksum == remote->checksum) {
    MQ_INFO(kTarget, "[Sync] Data is already in sync");
    result.success = true;
    result.action = "none";
    result.message = "Already in sync";
    return result;
  }
  MQ_INFO(kTarget, "[Sync] Conflict detected: local checksum {}, remote checksum {}", local_checksum,
          remote->checksum);
  // A conflict is a regular result with success set to false, not a SyncError, so callers must
  // look at action as well as at the error state.
  result.success = false;
  result.action = "conflict";
  result.message = "Sync conflict detected - please choose resolution";
  result.local_time = now;
  result.conflict = records::ConflictInfo{
      .local_timestamp = now,
      .remote_timestamp = remote->timestamp,
      .local_machine_id = config->machine_id,
      .remote_machine_id = remote->machine_id,
      .local_checksum = local_checksum,
      .remote_checksum = remote->checksum,
  };
  return result;
}

// Takes no lock here, because the upload and the download called below each take it themselves.
SyncResult<WebDavSyncResult> resolve_conflict(db::Database& db,
                                              const std::optional<std::filesystem::path>& restore_points,
                                              ConflictResolution resolution) {
  MQ_INFO(kTarget, "[Sync] Resolving conflict with resolution: {}", resolution_name(resolution));
  switch (resolution) {
    case ConflictResolution::KeepLocal:
      MQ_INFO(kTarget, "[Sync] User chose to keep local, uploading...");
      return upload_to_webdav(db);
    case ConflictResolution::KeepRemote:
      MQ_INFO(kTarget, "[Sync] User chose to keep remote, downloading...");
      return download_from_webdav(db, restore_points);
    case ConflictResolution::Merge: {
      MQ_INFO(kTarget, "[Sync] User chose to merge, downloading then merging...");
      auto result = download_from_webdav(db, restore_points);
      if (result) MQ_WARN(kTarget, "[Sync] Merge not fully implemented, keeping remote version");
      return result;
    }
  }
  // Reached only by a value outside the named resolutions, since each case above returns.
  return base::unexpected(SyncError::other("Unknown resolution"));
}

// Waits for a running operation, so it does not read the metadata between the two PUTs of an
// upload in this process.
SyncResult<std::optional<SyncMetadata>> get_remote_metadata(db::Database& db) {
  auto lock = operation_lock();
  MQ_TRY(auto client_and_folder, webdav_client_from_config(db));
  auto& [client, folder] = client_and_folder;
  return fetch_metadata(client, folder);
}

SyncResult<void> delete_remote_backup(db::Database& db) {
  auto lock = operation_lock();
  MQ_TRY(auto client_and_folder, webdav_client_from_config(db));
  auto& [client, folder] = client_and_folder;
  MQ_INFO(kTarget, "[Sync] Deleting remote backup...");
  // A missing file counts as deleted, so after a failure on the metadata file a second call passes
  // this step and tries the metadata again.
  MQ_TRY_VOID(client.remove(backup_file_path(folder, kBackupDataFile)));
  MQ_TRY_VOID(client.remove(backup_file_path(folder, kBackupMetaFile)));
  MQ_INFO(kTarget, "[Sync] Remote backup deleted");
  return {};
}

SyncResult<void> test_webdav_connection(db::Database& db) {
  auto lock = operation_lock();
  MQ_TRY(auto client_and_folder, webdav_client_from_config(db));
  // The configured folder is not used, so success shows that the base URL answers with these
  // credentials, not that the backup folder exists.
  return client_and_folder.first.propfind_base();
}

// Only computes the path; nothing here creates the folder or checks that it exists.
SyncResult<std::string> get_local_dir(const paths::KnownFolders& folders) {
  auto dir = paths::get_app_data_dir(folders);
  if (!dir) return base::unexpected(SyncError::other("Cannot find data directory"));
  return text::utf8_lossy(dir->string());
}

// The views point to string literals, so they stay valid for the life of the program.
std::string_view resolution_name(ConflictResolution resolution) {
  switch (resolution) {
    case ConflictResolution::KeepLocal: return "KeepLocal";
    case ConflictResolution::KeepRemote: return "KeepRemote";
    case ConflictResolution::Merge: return "Merge";
  }
  return "Unknown";
}

}  // namespace mq::sync
