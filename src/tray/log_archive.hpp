// The diagnostic-log archive: every log file of the log folder, and a
// "panic.log" kept in another folder, in one ZIP file a user can send.
//
// Collected: the entries of the log folder that are regular files (a
// symbolic link is not followed) with the extension exactly "log", in the
// listing's order; then "panic.log" of the panic folder when it exists and
// that folder is not the log folder itself (compared as canonical paths).
// Each file goes in under its bare name; a file that cannot be read, or whose
// name an earlier entry took, is left out. Entries are Deflate at level 6,
// dated 1980-01-01 00:00:00, Unix mode 0100644, without encryption or ZIP64
// records. A folder without log files still gives an archive, with no
// entries.
//
// Thread-safety: free functions; two exports into the same archive path at
// once would write the same file.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "tray/menu.hpp"

namespace mq::tray {

struct ArchiveError {
  enum class Stage { Create, Finalize };
  Stage stage;
  std::string text;
};

// "mirabelquill_logs_20250314_091502.zip" for that local date and time.
std::string log_archive_name(std::chrono::system_clock::time_point now);

// Writes `archive` (replacing a file of that name) from the logs of
// `log_dir` and the panic log of `panic_dir`; answers the archive's path.
base::Result<std::filesystem::path, ArchiveError> write_log_archive(const std::filesystem::path& archive,
                                                                    const std::filesystem::path& log_dir,
                                                                    const std::filesystem::path& panic_dir);

// The notification that names the archive by its file name.
std::string log_export_message(Language language, std::string_view file_name);

}  // namespace mq::tray
