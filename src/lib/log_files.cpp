/*
 * Formats log records as UTC lines and writes them straight to file descriptors. At start,
 * standard output is installed first, then the log file is renamed aside if too large, and only
 * then opened, because an open descriptor would follow the renamed file. Failures of the two file
 * steps are kept until the sinks are in place, so the messages about them reach whatever was
 * installed.
 */
#include "lib/log_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "vellum/error.hpp"

namespace mq::lib {
namespace {

namespace fs = std::filesystem;

std::tm utc(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm out{};
  ::gmtime_r(&seconds, &out);
  return out;
}

std::string os_error_text(int code) { return vellum::IoError::from_errno(code).to_string(); }

// Writes all of `text`, going on after short writes and interruptions.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    // An interrupted call wrote nothing and is repeated; any other failure drops the rest of the
    // line silently.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string format_log_line(const base::log::Record& record, std::chrono::system_clock::time_point now) {
  const std::tm t = utc(now);
  // tm_year counts from 1900 and tm_mon from 0, so March 2025 is held as 125 and 2.
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                     t.tm_hour, t.tm_min, t.tm_sec, base::log::level_name(record.level), record.target,
                     record.message);
}

base::Result<std::optional<fs::path>, std::string> rotate_log_file(const fs::path& file,
                                                                   std::chrono::system_clock::time_point now) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  // A file whose size cannot be read, such as a missing one on the first start, counts as nothing
  // to rotate. Exactly 5,000,000 bytes still stays.
  if (ec || size <= kLogFileLimit) return std::optional<fs::path>();
  const std::tm t = utc(now);
  const fs::path rotated =
      file.parent_path() / fmt::format("{}_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}{}", file.stem().string(),
                                       t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                                       file.extension().string());
  // The name is only exact to the second, so two rotations within one second collide, and a plain
  // rename would replace the earlier file.
  if (fs::exists(rotated, ec)) {
    fs::path older = rotated;
    older += ".bak";
    fs::rename(rotated, older, ec);
    if (ec) return base::unexpected(os_error_text(ec.value()));
  }
  fs::rename(file, rotated, ec);
  if (ec) return base::unexpected(os_error_text(ec.value()));
  return std::optional<fs::path>(rotated);
}

std::shared_ptr<FdSink> FdSink::standard_output() { return std::make_shared<FdSink>(STDOUT_FILENO, false); }

base::Result<std::shared_ptr<FdSink>, std::string> FdSink::open_file(const fs::path& file) {
  // With O_APPEND the system moves to the end of the file for each write, so earlier lines are
  // kept.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return base::unexpected(os_error_text(errno));
  return std::make_shared<FdSink>(fd, true);
}

FdSink::~FdSink() {
  if (owned_) ::close(fd_);
}

void FdSink::write(const base::log::Record& record) {
  write_all(fd_, format_log_line(record, std::chrono::system_clock::now()));
}

std::vector<std::shared_ptr<base::log::Sink>> install_program_log(const fs::path& logs_dir) {
  using base::log::Level;
  base::log::set_max_level(Level::Info);
  base::log::set_target_level("vellum", Level::Info);
  std::vector<std::shared_ptr<base::log::Sink>> sinks{FdSink::standard_output()};
  base::log::add_sink(sinks.back());
  const fs::path path = logs_dir / kLogFileName;
  std::error_code ec;
  fs::create_directories(logs_dir, ec);
  // A file that cannot be renamed aside is written on: losing lines is worse
  // than a long file.
  auto rotated = rotate_log_file(path, std::chrono::system_clock::now());
  // Tried whether or not the rotation worked; after a successful one the old name is free and a
  // new file is created.
  auto file = FdSink::open_file(path);
  if (file) {
    sinks.push_back(*file);
    base::log::add_sink(sinks.back());
  }
  if (!rotated) MQ_ERROR("mirabelquill_lib", "Failed to rotate the log file {}: {}", path.string(), rotated.error());
  if (!file) MQ_ERROR("mirabelquill_lib", "Failed to open the log file {}: {}", path.string(), file.error());
  return sinks;
}

}  // namespace mq::lib
