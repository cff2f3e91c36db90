// The way back from a WebDAV restore: before a restore replaces the library,
// the library as it stands (its backup document) is saved as
//   <application data>/backups/before-restore-<UTC yyyymmddThhmmssZ>.json
// and only the newest kRestorePointsKept of these files are kept.
//
// A restore point is written whole or not at all: into a temporary file of
// mode 0600 beside it, synced, then renamed to its name (never over another
// file: a second restore within the same second gets "-2", "-3", ...), and
// the folder synced. When it cannot be written the restore must not go on.
// Dropping old points is best effort: a file that cannot be removed is
// logged and left.
//
// Thread-safety: one writer at a time (the WebDAV operation lock serialises
// the restores); the functions keep no state.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "paths/paths.hpp"
#include "sync/webdav.hpp"

namespace mq::sync {

inline constexpr std::size_t kRestorePointsKept = 10;

// <application data>/backups, or none without a data folder.
std::optional<std::filesystem::path> restore_points_dir(const paths::KnownFolders& folders = paths::known_folders());

// Saves `document` in `folder` (made with its parents, mode 0700, when
// missing) under the name for `now`, then drops the oldest points beyond the
// kept number. Returns the new file's path, or SyncError::Io.
SyncResult<std::filesystem::path> save_restore_point(const std::filesystem::path& folder, std::string_view document,
                                                     std::chrono::system_clock::time_point now);

}  // namespace mq::sync
