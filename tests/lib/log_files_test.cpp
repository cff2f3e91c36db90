/*
 * Checks the text form of a log line, the renaming of a log file that has grown too large, and the
 * program log as a whole. The first two take a fixed moment instead of the clock, so stamps and
 * file names compare exactly. The last one installs the real sinks in a temporary folder, logs
 * through the macros and reads the file back.
 */
#include "lib/log_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "vellum/temp_dir.hpp"

namespace mq::lib {
namespace {

namespace fs = std::filesystem;
using std::chrono::sys_days;

// 2025-03-01 08:15:02 UTC.
const auto kMoment = sys_days(std::chrono::year(2025) / 3 / 1) + std::chrono::hours(8) + std::chrono::minutes(15) +
                     std::chrono::seconds(2) + std::chrono::milliseconds(789);

void write_bytes(const fs::path& file, std::uintmax_t size) {
  std::ofstream out(file, std::ios::binary);
  out << std::string(size, 'x');
}

std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The moment carries 789 milliseconds, but the line shows whole seconds. An empty message still
// leaves the space after the target.
TEST(LogFilesTest, LineFormat) {
  EXPECT_EQ(format_log_line({base::log::Level::Info, "mirabelquill_lib::setup", "[Setup] OS: linux"}, kMoment),
            "[2025-03-01][08:15:02][INFO][mirabelquill_lib::setup] [Setup] OS: linux\n");
  EXPECT_EQ(format_log_line({base::log::Level::Warn, "t", ""}, kMoment), "[2025-03-01][08:15:02][WARN][t] \n");
}

TEST(LogFilesTest, RotationAtStart) {
  vellum::testing::TempDir tmp;
  const fs::path file = tmp.path() / "mirabelquill.log";
  const fs::path rotated = tmp.path() / "mirabelquill_2025-03-01_08-15-02.log";

  // A file of exactly the limit stays where it is; one byte more moves it.
  write_bytes(file, kLogFileLimit);
  EXPECT_EQ(*rotate_log_file(file, kMoment), std::nullopt);
  EXPECT_EQ(fs::file_size(file), kLogFileLimit);

  write_bytes(file, kLogFileLimit + 1);
  EXPECT_EQ(*rotate_log_file(file, kMoment), rotated);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(fs::file_size(rotated), kLogFileLimit + 1);

  // A second rotation in the same second keeps the first as ".bak".
  write_bytes(file, kLogFileLimit + 2);
  EXPECT_EQ(*rotate_log_file(file, kMoment), rotated);
  EXPECT_EQ(fs::file_size(rotated), kLogFileLimit + 2);
  EXPECT_EQ(fs::file_size(tmp.path() / "mirabelquill_2025-03-01_08-15-02.log.bak"), kLogFileLimit + 1);

  // A missing file is no error: the call succeeds and names no rotated file.
  EXPECT_EQ(*rotate_log_file(tmp.path() / "missing.log", kMoment), std::nullopt);
}

TEST(LogFilesTest, ProgramLogWritesOneFileAtInfo) {
  vellum::testing::TempDir tmp;
  const fs::path logs = tmp.path() / "state/logs";
  const auto sinks = install_program_log(logs);
  MQ_INFO("mirabelquill_lib::setup", "[Setup] one");
  MQ_DEBUG("mirabelquill_lib::setup", "[Setup] Search window lost focus, hiding...");
  MQ_DEBUG("vellum::tree", "debug of the store");
  MQ_WARN("vellum::tree", "warning of the store");
  // Sinks and target levels are shared by the whole process, so they are taken down before the
  // file is checked and do not reach later tests.
  for (const auto& sink : sinks) base::log::remove_sink(sink);
  base::log::clear_target_levels();
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(logs)) files.push_back(entry.path().filename());
  ASSERT_EQ(files, std::vector<fs::path>{"mirabelquill.log"});
  const std::string text = read(logs / "mirabelquill.log");
  EXPECT_NE(text.find("[INFO][mirabelquill_lib::setup] [Setup] one\n"), std::string::npos);
  EXPECT_NE(text.find("[WARN][vellum::tree] warning of the store\n"), std::string::npos);
  // The absence of this one word covers both debug lines, the program's and the store's.
  EXPECT_EQ(text.find("DEBUG"), std::string::npos);
  // Each line once.
  EXPECT_EQ(text.find("[Setup] one"), text.rfind("[Setup] one"));
}

}  // namespace
}  // namespace mq::lib
