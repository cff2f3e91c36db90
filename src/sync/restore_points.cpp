/*
 * Saves a library document as a new file in a folder, then trims that folder to the newest points.
 * save_restore_point fills and syncs a temporary file, links it to a name made from the UTC time,
 * and only then calls sync_folder and drop_old_points. point_order reads those names back, so
 * saving and trimming depend on the same prefix, suffix and stamp length. A failed write is
 * returned as an error, while the folder sync and the trimming report nothing to the caller.
 */
#include "sync/restore_points.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"

namespace mq::sync {
namespace {

using records::SyncError;

constexpr std::string_view kTarget = "mirabelquill_lib::sync";
// point_order recognises files by this prefix and the suffix, so changing either leaves points
// saved under the earlier names uncounted and undeleted.
constexpr std::string_view kPrefix = "before-restore-";
constexpr std::string_view kSuffix = ".json";
constexpr std::size_t kStampLength = 16;  // yyyymmddThhmmssZ

SyncError io_error(int error) { return SyncError(vellum::IoError::from_errno(error)); }

// A restore point's place in time: its stamp, then its number within the
// second (1 for a name without one). None for any other file name.
std::optional<std::pair<std::string, unsigned long>> point_order(const std::string& name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  // The subtraction cannot wrap: the prefix ends in "-" and the suffix starts with ".", so they
  // cannot overlap, and a name that passed both tests has at least 15 + 5 characters.
  const std::string_view middle =
      std::string_view(name).substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (middle.size() < kStampLength) return std::nullopt;
  const std::string stamp(middle.substr(0, kStampLength));
  const std::string_view rest = middle.substr(kStampLength);
  if (rest.empty()) return std::pair(stamp, 1UL);
  unsigned long number = 0;
  if (rest.size() < 2 || rest[0] != '-') return std::nullopt;
  // Parsed as a number so that "-10" sorts after "-9". from_chars stops at the first non-digit, so
  // the end is checked too: "-2x" is rejected.
  const auto [end, error] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), number);
  if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;  // not ours, or too long
  return std::pair(stamp, number);
}

// Loops because write() may take fewer bytes than offered: if 4 of 10 go out, the next round
// offers the other 6. On false, errno still holds the cause.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Syncing a file does not cover its directory entry, so the folder is synced as well to make the
// new name last.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void drop_old_points(const std::filesystem::path& folder) {
  std::vector<std::tuple<std::string, unsigned long, std::filesystem::path>> points;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (auto order = point_order(name)) points.emplace_back(order->first, order->second, entry.path());
  }
  if (points.size() <= kRestorePointsKept) return;
  std::sort(points.begin(), points.end());
  // The stamps put the largest unit first at a fixed width, so the sort is oldest first. Adding on
  // the left avoids unsigned underflow: with 12 points and 10 kept, i takes 0 and 1.
  for (std::size_t i = 0; i + kRestorePointsKept < points.size(); ++i) {
    const auto& path = std::get<2>(points[i]);
    if (!std::filesystem::remove(path, ec) && ec) {
      MQ_WARN(kTarget, "[Sync] Could not remove old restore point {}: {}", path.string(), ec.message());
    }
  }
}

}  // namespace

std::optional<std::filesystem::path> restore_points_dir(const paths::KnownFolders& folders) {
  auto data = paths::get_app_data_dir(folders);
  if (!data) return std::nullopt;
  return *data / "backups";
}

SyncResult<std::filesystem::path> save_restore_point(const std::filesystem::path& folder, std::string_view document,
                                                     std::chrono::system_clock::time_point now) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return base::unexpected(io_error(ec.value()));
  ::chmod(folder.c_str(), 0700);

  // The temporary file: only its owner may read it, from the first byte on.
  std::string temp = (folder / ".restore-point-XXXXXX").string();
  // mkostemp writes the chosen name into temp, which the later link and unlink use. The file sits
  // in the target folder because link() cannot cross file systems.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return base::unexpected(io_error(errno));
  const bool written = ::fchmod(fd, 0600) == 0 && write_all(fd, document) && ::fsync(fd) == 0;
  const int write_errno = errno;
  // close() must run even after a failed write and may change errno, which is why the write's
  // error was saved first.
  if (::close(fd) != 0 || !written) {
    const int error = written ? errno : write_errno;
    ::unlink(temp.c_str());
    return base::unexpected(io_error(error));
  }

  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[kStampLength + 1];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  for (unsigned number = 1;; ++number) {
    const std::string name = number == 1 ? fmt::format("{}{}{}", kPrefix, stamp, kSuffix)
                                         : fmt::format("{}{}-{}{}", kPrefix, stamp, number, kSuffix);
    const std::filesystem::path target = folder / name;
    // link() never replaces a file, so an earlier point of the same second
    // stays; the temporary name is then removed.
    if (::link(temp.c_str(), target.c_str()) == 0) {
      ::unlink(temp.c_str());
      // The new name is synced before any older point is deleted.
      sync_folder(folder);
      drop_old_points(folder);
      return target;
    }
    if (errno != EEXIST) {
      const int error = errno;
      ::unlink(temp.c_str());
      return base::unexpected(io_error(error));
    }
  }
}

}  // namespace mq::sync
