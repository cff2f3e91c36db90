// Tools for looking into a failure: copying a MemoryFs folder to the disk
// (and back), and reading a kept store with the store's log lines shown.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "vellum/page_id.hpp"

#include "crash/suite.hpp"
#include "fakes/vellum/memory_fs.hpp"

namespace vellum::crash {

// Copies every file and folder under `from` of `fs` to the real folder `to`.
void dump_folder(fs::Fs& fs, const std::filesystem::path& from, const std::filesystem::path& to);
// A new MemoryFs holding a copy of the real folder `from` at `to`.
std::shared_ptr<fs::MemoryFs> load_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// Sends the store's log lines at `level` and above to stderr ("off" sends
// none); false for an unknown level.
bool log_to_stderr(const std::string& level);

// vellum_crash --inspect DIR: opens a copy of a kept store folder (one of
// the in-process modes', kept after a failure) and prints what each
// writer thread's key space holds.
int inspect(const std::filesystem::path& dir, int threads);

// vellum_crash --map DIR: prints the log of a kept store folder, segment
// by segment: each header, and each message with its kind, page, length
// and whether its checksum holds; the nodes and links of page
// `decode_pid` in full. Segments are as long as the folder's "conf" says;
// `fallback_segment_size` when it has no readable one.
int map_log(const std::filesystem::path& dir, uint64_t fallback_segment_size, std::optional<PageId> decode_pid);

}  // namespace vellum::crash
