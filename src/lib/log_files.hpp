// The program's log: every line to standard output and to one file in the
// log folder, "mirabelquill.log".
//
// A line is the UTC date and time, the upper-case level and the target, each
// in square brackets, then a blank and the message:
//   [2025-03-01][08:15:02][INFO][mirabelquill_lib::setup] [Setup] ...
// Lines above Info are dropped everywhere, the store's own (`vellum`)
// included.
//
// The file is checked once, when it is opened at start: one larger than
// 5,000,000 bytes is renamed to "mirabelquill_<UTC YYYY-MM-DD_HH-MM-SS>.log"
// (an older file of that name first gets ".bak" appended) and a fresh file is
// begun. Renamed files are kept; the file may grow past the limit until the
// next start.
//
// Both sinks write each line with one write(2) on an unbuffered descriptor,
// so lines written before a crash are in the file.
//
// Thread-safety: the sinks may be written from any thread at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "base/result.hpp"

namespace mq::lib {

inline constexpr std::uintmax_t kLogFileLimit = 5'000'000;
inline constexpr std::string_view kLogFileName = "mirabelquill.log";

// One line as the sinks write it, with its line break.
std::string format_log_line(const base::log::Record& record, std::chrono::system_clock::time_point now);

// Renames `file` aside when it is larger than kLogFileLimit; the new name (or
// none when the file stays). Failures are returned as text.
base::Result<std::optional<std::filesystem::path>, std::string> rotate_log_file(
    const std::filesystem::path& file, std::chrono::system_clock::time_point now);

// Appends lines to a file descriptor it owns.
class FdSink : public base::log::Sink {
 public:
  // Standard output (not owned).
  static std::shared_ptr<FdSink> standard_output();
  // Opens `file` for appending, creating it when missing.
  static base::Result<std::shared_ptr<FdSink>, std::string> open_file(const std::filesystem::path& file);

  FdSink(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~FdSink() override;
  FdSink(const FdSink&) = delete;
  FdSink& operator=(const FdSink&) = delete;

  void write(const base::log::Record& record) override;

 private:
  int fd_;
  bool owned_;
};

// The program's logging: the levels above, standard output, then the file
// in `logs_dir` (the folder created, the file rotated). A file that cannot
// be rotated is written on; one that cannot be opened leaves standard output
// alone. Either failure is logged. Returns the sinks it installed.
std::vector<std::shared_ptr<base::log::Sink>> install_program_log(const std::filesystem::path& logs_dir);

}  // namespace mq::lib
