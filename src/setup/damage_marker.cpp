/*
 * Writes, reads and removes a three-line text file next to the store folder, under the name
 * damage_marker_path gives. Writing stamps it with the folder's current folder_id; reading hands
 * that stamp back unchecked, so the caller has to compare it with the folder's present one.
 * Failures become texts built from errno, so errno_text has to follow the failed call before
 * anything else can change it.
 */
#include "setup/damage_marker.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "platform/posix/unique_fd.hpp"

namespace mq::setup {
namespace {

namespace fs = std::filesystem;
using platform::posix::UniqueFd;

constexpr std::string_view kFirstLine = "MirabelQuill store damage";

// The folder's path without a trailing separator, so that the marker lands
// beside the folder rather than inside it.
fs::path trimmed(const fs::path& folder) {
  // "/data/store/" keeps its final slash when normalised and so has an empty filename; parent_path
  // then yields "/data/store", whose marker is "/data/store.needs-repair".
  const fs::path path = folder.lexically_normal();
  return path.has_filename() ? path : path.parent_path();
}

std::string errno_text(std::string_view what, const fs::path& path) {
  return fmt::format("{} {}: {}", what, path.string(), std::strerror(errno));
}

base::Result<void, std::string> sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) return base::unexpected(errno_text("syncing", folder));
  return {};
}

}  // namespace

fs::path damage_marker_path(const fs::path& folder) {
  const fs::path live = trimmed(folder);
  return live.parent_path() / (live.filename().string() + ".needs-repair");
}

std::optional<std::string> folder_id(const fs::path& folder) {
  struct stat info {};
  if (::stat(trimmed(folder).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return fmt::format("{}:{}", static_cast<unsigned long long>(info.st_dev),
                     static_cast<unsigned long long>(info.st_ino));
}

base::Result<void, std::string> write_damage_marker(const fs::path& folder, std::string_view reason) {
  const auto id = folder_id(folder);
  if (!id) return base::unexpected(errno_text("looking at", trimmed(folder)));
  std::string one_line(reason);
  // A line break in the reason would spill into a fourth line, and read_damage_marker rejects a
  // file that goes on after the third.
  for (char& c : one_line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  const std::string text = fmt::format("{}\nfolder {}\nreason {}\n", kFirstLine, *id, one_line);

  const fs::path marker = damage_marker_path(folder);
  const fs::path temporary = marker.string() + ".tmp";
  {
    // Truncating clears what an interrupted earlier attempt may have left under the temporary
    // name.
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0) return base::unexpected(errno_text("creating", temporary));
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    if (!platform::posix::write_all(fd.get(), {bytes, text.size()}) || ::fsync(fd.get()) != 0) {
      return base::unexpected(errno_text("writing", temporary));
    }
  }
  if (::rename(temporary.c_str(), marker.c_str()) != 0) return base::unexpected(errno_text("renaming", temporary));
  return sync_folder(marker.parent_path());
}

std::optional<DamageMarker> read_damage_marker(const fs::path& folder) {
  std::ifstream in(damage_marker_path(folder));
  if (!in) return std::nullopt;
  std::string first, folder_line, reason_line;
  if (!std::getline(in, first) || first != kFirstLine || !std::getline(in, folder_line) ||
      !folder_line.starts_with("folder ") || !std::getline(in, reason_line) || !reason_line.starts_with("reason ") ||
      in.peek() != std::char_traits<char>::eof()) {
    return std::nullopt;
  }
  // Both prefixes are 7 characters long, so "folder 2049:77" gives "2049:77".
  return DamageMarker{folder_line.substr(7), reason_line.substr(7)};
}

base::Result<void, std::string> remove_damage_marker(const fs::path& folder) {
  const fs::path marker = damage_marker_path(folder);
  if (::unlink(marker.c_str()) != 0) {
    // A marker that is already gone counts as removed, so the call can be repeated.
    if (errno == ENOENT) return {};
    return base::unexpected(errno_text("removing", marker));
  }
  return sync_folder(marker.parent_path());
}

}  // namespace mq::setup
