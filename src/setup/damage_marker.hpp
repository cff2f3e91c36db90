// The marker of damage the running program met in its store: a file beside
// the store folder, "<folder>.needs-repair", that tells the next start to
// check the store and, when the damage is there, salvage it as it salvages a
// store that refuses to open.
//
// The marker names the folder it was written for by its device and inode
// numbers. A folder replaced since (salvaged and moved aside, reset, swapped
// by hand) has other numbers, so a marker left over from it is stale: it is
// removed and nothing else happens. The reason is the error text the store
// gave, for the log.
//
// Crash safety: the marker is written to a temporary file, synced, renamed
// into place and the folder synced, so a crash leaves either no marker or a
// whole one, and a written one is there at the next start. A removal syncs
// the folder too. A file at the marker's name that does not read as a
// marker was not written whole by the program, and counts as no marker.
//
// Thread-safety: the functions may be called from any thread; one folder's
// marker is written by one thread at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mq::setup {

struct DamageMarker {
  std::string folder_id;  // "<device>:<inode>" of the folder when the damage was met
  std::string reason;
};

// Where the marker of `folder` lies.
std::filesystem::path damage_marker_path(const std::filesystem::path& folder);

// The "<device>:<inode>" of `folder`, or none when it cannot be looked at.
std::optional<std::string> folder_id(const std::filesystem::path& folder);

// Writes the marker for `folder` as it is now; the error text on failure.
base::Result<void, std::string> write_damage_marker(const std::filesystem::path& folder, std::string_view reason);

// The marker beside `folder`, none when there is none (or it does not read).
std::optional<DamageMarker> read_damage_marker(const std::filesystem::path& folder);

// Removes the marker beside `folder`, when there is one.
base::Result<void, std::string> remove_damage_marker(const std::filesystem::path& folder);

}  // namespace mq::setup
