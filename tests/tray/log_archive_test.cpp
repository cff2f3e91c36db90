/*
 * Tests the writing of a log archive on real folders, then the archive's name and the message
 * shown after an export. Archives are read back in two ways: through minizip for names, contents
 * and attributes, and as raw bytes for records that minizip does not show or cannot open. The
 * archive path lies inside the log folder it is made from, just as in a real export, so the writer
 * must not pack its own output.
 */
#include "tray/log_archive.hpp"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <fstream>
#include <iterator>
#include <map>

#include "vellum/temp_dir.hpp"

namespace mq::tray {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes when the statement ends, so the content is complete on disk when the
// function returns.
void write(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Reads raw bytes; a file that cannot be opened gives an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Entry {
  std::string content;
  unz_file_info64 info;
};

// The archive's entries by name, in order of the central directory.
std::vector<std::pair<std::string, Entry>> entries_of(const fs::path& archive) {
  std::vector<std::pair<std::string, Entry>> out;
  unzFile zip = unzOpen64(archive.c_str());
  EXPECT_NE(zip, nullptr);
  // EXPECT does not leave the function, and ASSERT cannot be used where a value is returned, so
  // null needs its own way out.
  if (zip == nullptr) return out;
  for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
    // minizip adds the closing null only if the name is shorter than the buffer; the names used
    // here are far below 256 bytes.
    char name[256];
    Entry entry{};
    EXPECT_EQ(unzGetCurrentFileInfo64(zip, &entry.info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    char buffer[4096];
    // Zero marks the end and a negative value an error, and both stop the loop. The entry has to
    // be read to its end, because the CRC is checked on closing only then.
    for (int n; (n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0;) entry.content.append(buffer, n);
    EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK) << name;  // checks the CRC
    out.emplace_back(name, std::move(entry));
  }
  unzClose(zip);
  return out;
}

class LogArchiveTest : public ::testing::Test {
 protected:
  vellum::testing::TempDir temp_;
  fs::path logs_ = temp_.path() / "logs";
  fs::path panic_dir_ = temp_.path() / "panic";
  fs::path archive_ = logs_ / "mirabelquill_logs_20250314_091502.zip";

  void SetUp() override {
    fs::create_directories(logs_);
    fs::create_directories(panic_dir_);
  }
};

TEST_F(LogArchiveTest, LogFilesAndTheSeparatePanicLogWithFixedEntryAttributes) {
  // Larger than the 4096-byte read buffer, so it takes several reads, and uniform enough to shrink
  // below 1000 bytes if it is really compressed.
  const std::string app_log(100'000, 'a');
  write(logs_ / "app.log", app_log);
  // From here on come files that must stay out. Only a regular file whose extension is exactly
  // ".log" goes in, so a rotated log, an old archive, a bare ".log", which has no extension, and
  // an upper-case ending are all passed over.
  write(logs_ / "app.log.1", "rotated");
  write(logs_ / "mirabelquill_logs_20240101_000000.zip", "older archive");
  write(logs_ / ".log", "no extension");
  write(logs_ / "notes.LOG", "extension case differs");
  // A folder and a symbolic link with a matching name are left out too. Following the link would
  // pack a file from outside the log folder.
  fs::create_directories(logs_ / "folder.log");
  write(temp_.path() / "elsewhere.txt", "secret");
  fs::create_symlink(temp_.path() / "elsewhere.txt", logs_ / "x.log");
  write(panic_dir_ / "panic.log", "=== PANIC at ...");

  const auto written = write_log_archive(archive_, logs_, panic_dir_);
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_EQ(*written, archive_);

  const auto entries = entries_of(archive_);
  // Stops the test here on a wrong count, since the lines below index both entries.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "app.log");
  EXPECT_EQ(entries[0].second.content, app_log);
  EXPECT_EQ(entries[1].first, "panic.log");
  EXPECT_EQ(entries[1].second.content, "=== PANIC at ...");
  for (const auto& [name, entry] : entries) {
    SCOPED_TRACE(name);
    EXPECT_EQ(entry.info.compression_method, static_cast<uLong>(Z_DEFLATED));
    EXPECT_EQ(entry.info.version >> 8, 3u);  // made on Unix
    // The upper 16 bits hold the Unix mode: 0100000 for a regular file and 0644 for its
    // permissions.
    EXPECT_EQ(entry.info.external_fa >> 16, 0100644u);
    // Each entry carries 1 January 1980, the first date the zip format can hold, instead of the
    // file's own time. minizip counts months from zero.
    EXPECT_EQ(entry.info.tmu_date.tm_year, 1980u);
    EXPECT_EQ(entry.info.tmu_date.tm_mon, 0u);
    EXPECT_EQ(entry.info.tmu_date.tm_mday, 1u);
    EXPECT_EQ(entry.info.tmu_date.tm_hour + entry.info.tmu_date.tm_min + entry.info.tmu_date.tm_sec, 0u);
    EXPECT_EQ(entry.info.flag & 1u, 0u);  // not encrypted
    EXPECT_EQ(entry.info.size_file_extra, 0u);
  }
  EXPECT_LT(entries[0].second.info.compressed_size, 1000u);

  // No ZIP64 end record or locator.
  const std::string bytes = read(archive_);
  EXPECT_EQ(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
  EXPECT_EQ(bytes.find(std::string("PK\x06\x07", 4)), std::string::npos);
}

TEST_F(LogArchiveTest, PanicLogOfTheLogFolderItselfGoesInOnce) {
  write(logs_ / "panic.log", "panic");
  write(logs_ / "app.log", "app");
  // The panic folder is the log folder under another spelling, so comparing the path texts would
  // take them for two folders.
  ASSERT_TRUE(write_log_archive(archive_, logs_, temp_.path() / "logs" / ".." / "logs"));
  std::map<std::string, std::string> contents;
  for (const auto& [name, entry] : entries_of(archive_)) contents[name] = entry.content;
  EXPECT_EQ(contents, (std::map<std::string, std::string>{{"app.log", "app"}, {"panic.log", "panic"}}));
}

TEST_F(LogArchiveTest, EmptyFolderStillGivesAnArchiveAndAnOldOneIsReplaced) {
  write(archive_, "not a zip file at all");
  ASSERT_TRUE(write_log_archive(archive_, logs_, panic_dir_));
  // Only the end record, counting no entries (minizip's reader refuses an
  // archive without entries, other readers take it).
  const std::string end_record = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  // The record is 22 bytes: the signature and 18 zero bytes for counts, sizes, offset and comment
  // length. Comparing the whole file also shows that nothing of the old content is left behind.
  EXPECT_EQ(read(archive_), end_record);
}

TEST_F(LogArchiveTest, ArchiveThatCannotBeCreatedIsACreateError) {
  const auto failed = write_log_archive(temp_.path() / "missing" / "a.zip", logs_, panic_dir_);
  ASSERT_FALSE(failed);
  // The stage tells a file that could not be created from later failures, and the text carries the
  // system's own reason, here the missing parent folder.
  EXPECT_EQ(failed.error().stage, ArchiveError::Stage::Create);
  EXPECT_NE(failed.error().text.find("No such file or directory"), std::string::npos) << failed.error().text;
}

TEST(LogArchiveNameTest, LocalDateAndTime) {
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from zero, so month 2 is March and gives "0314" in the
  // name.
  local.tm_year = 2025 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 14;
  local.tm_hour = 9;
  local.tm_min = 15;
  local.tm_sec = 2;
  // Lets mktime find out whether summer time applies. The time is local on the way in and on the
  // way out, so the test does not depend on the machine's time zone.
  local.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
  EXPECT_EQ(log_archive_name(when), "mirabelquill_logs_20250314_091502.zip");
}

// The code "zh" gives simplified and "zh_HK" traditional Chinese. The line break separates the
// file name from the request to send it.
TEST(LogExportMessageTest, NamesTheFileInEachLanguage) {
  const std::string name = "mirabelquill_logs_20250314_091502.zip";
  EXPECT_EQ(log_export_message(Language::English, name),
            "Logs exported to " + name + "\nPlease send this file to developers for troubleshooting");
  EXPECT_EQ(log_export_message(language_of("ko"), name),
            "로그가 " + name + "로 내보내졌습니다\n문제 해결을 위해 이 파일을 개발자에게 보내주세요");
  EXPECT_EQ(log_export_message(language_of("zh"), name),
            "日志已导出到 " + name + "\n请将此文件发送给开发人员以协助排查问题");
  EXPECT_EQ(log_export_message(language_of("zh_HK"), name),
            "日誌已匯出到 " + name + "\n請將此檔案發送給開發人員以協助排查問題");
  EXPECT_EQ(log_export_message(language_of("ja"), name),
            "ログが " + name + " にエクスポートされました\n問題解決のため、このファイルを開発者に送信してください");
}

}  // namespace
}  // namespace mq::tray
