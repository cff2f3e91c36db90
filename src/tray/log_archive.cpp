/*
 * Packs log files into one ZIP and words the notification about it. write_log_archive takes its
 * sources from collect, then loads each file whole into memory and deflates it as one entry.
 * Trouble with a single file costs that file or its tail, while a failure to create or close the
 * archive is returned as an ArchiveError with its stage.
 */
#include "tray/log_archive.hpp"

#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include <fmt/format.h>

namespace mq::tray {
namespace {

namespace fs = std::filesystem;

constexpr int kDeflateLevel = 6;
constexpr unsigned long kUnixRegularFile = 0100644;
constexpr unsigned long kMadeByUnix = 3u << 8 | 20;  // host Unix, version 2.0

// Listing errors are not reported: an unreadable log_dir gives no files, and an error midway keeps
// those found so far.
std::vector<fs::path> collect(const fs::path& log_dir, const fs::path& panic_dir) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(log_dir, error), end; !error && it != end; it.increment(error)) {
    std::error_code status_error;
    const auto status = it->symlink_status(status_error);
    if (status_error || !fs::is_regular_file(status)) continue;
    if (it->path().extension() == ".log") files.push_back(it->path());
  }
  const fs::path panic = panic_dir / "panic.log";
  std::error_code exists_error, same_error;
  if (fs::exists(panic, exists_error)) {
    // A failed canonical call gives an empty path, so one failure makes the folders differ. If
    // both fail, the two empty paths compare equal, and same_error is what still lets the panic
    // log in.
    const bool same_folder = fs::canonical(log_dir, same_error) == fs::canonical(panic_dir, same_error);
    if (same_error || !same_folder) files.push_back(panic);
  }
  return files;
}

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

std::string log_archive_name(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  return fmt::format("mirabelquill_logs_{}.zip", stamp);
}

base::Result<fs::path, ArchiveError> write_log_archive(const fs::path& archive, const fs::path& log_dir,
                                                       const fs::path& panic_dir) {
  const std::vector<fs::path> files = collect(log_dir, panic_dir);

  // zipOpen64 reports failure only as null, so errno is cleared first to keep an older error from
  // being named as the cause.
  errno = 0;
  zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) {
    const int code = errno;
    return base::unexpected(ArchiveError{ArchiveError::Stage::Create,
                                         fmt::format("{}: {}", archive.string(),
                                                     code != 0 ? std::strerror(code) : "cannot be created")});
  }

  std::set<std::string> names;
  std::string content;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    // A name counts as taken only once its entry has opened, so an unreadable panic.log in log_dir
    // does not shut out the one from panic_dir.
    if (name.empty() || names.count(name) != 0) continue;
    if (!read_file(file, content)) continue;

    zip_fileinfo info{};
    info.tmz_date.tm_year = 1980;  // with tm_mon 0 and tm_mday 1: 1980-01-01 00:00:00
    info.tmz_date.tm_mday = 1;
    // The Unix mode lives in the upper 16 bits of the external attributes: 0100644 becomes
    // 0x81A40000.
    info.external_fa = kUnixRegularFile << 16;
    const int opened =
        zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, kDeflateLevel, 0,
                                -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, 0, /*zip64=*/0);
    if (opened != ZIP_OK) continue;
    names.insert(name);
    // A write failure leaves the entry short; the rest still go in.
    for (std::size_t at = 0; at < content.size();) {
      // minizip takes an unsigned length, so content goes in pieces of at most 1 GiB: 2.5 GiB is
      // written as 1, 1 and 0.5.
      const auto piece = static_cast<unsigned>(std::min<std::size_t>(content.size() - at, 1u << 30));
      if (zipWriteInFileInZip(zip, content.data() + at, piece) != ZIP_OK) break;
      at += piece;
    }
    (void)zipCloseFileInZip(zip);
  }

  // Closing writes the central directory, without which readers cannot find the entries, so this
  // failure is not skipped like those of single files.
  if (zipClose(zip, nullptr) != ZIP_OK) {
    return base::unexpected(
        ArchiveError{ArchiveError::Stage::Finalize, fmt::format("{}: the archive could not be written", archive.string())});
  }
  return archive;
}

std::string log_export_message(Language language, std::string_view file_name) {
  switch (language) {
    case Language::SimplifiedChinese:
      return fmt::format("日志已导出到 {}\n请将此文件发送给开发人员以协助排查问题", file_name);
    case Language::TraditionalChinese:
      return fmt::format("日誌已匯出到 {}\n請將此檔案發送給開發人員以協助排查問題", file_name);
    case Language::Japanese:
      return fmt::format("ログが {} にエクスポートされました\n問題解決のため、このファイルを開発者に送信してください", file_name);
    case Language::Korean:
      return fmt::format("로그가 {}로 내보내졌습니다\n문제 해결을 위해 이 파일을 개발자에게 보내주세요", file_name);
    case Language::English: break;
  }
  return fmt::format("Logs exported to {}\nPlease send this file to developers for troubleshooting", file_name);
}

}  // namespace mq::tray
