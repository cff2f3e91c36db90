/*
 * Checks the log that records panics, frontend errors, escaped exceptions and fatal signals. Each
 * test points the state folder into a temporary one through the environment, causes a failure and
 * reads the log back. Failures that end the process run in a child process started by the death
 * test macros; the entry they leave on disk is then parsed in the parent. Time stamps are masked
 * or checked by form only, since they come from the clock.
 */
#include "lib/panic_log.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "paths/paths.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::lib {
namespace {

namespace fs = std::filesystem;

// Points the log folder into a fresh temporary folder for one test.
class PanicLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* previous = std::getenv("XDG_STATE_HOME");
    // An unset variable leaves the optional empty, which is not the same as a variable set to an
    // empty text; the teardown restores either state.
    if (previous) previous_ = previous;
    ::setenv("XDG_STATE_HOME", (tmp_.path() / "state").c_str(), 1);
  }
  void TearDown() override {
    if (previous_) {
      ::setenv("XDG_STATE_HOME", previous_->c_str(), 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
  }

  fs::path log_file() const { return tmp_.path() / "state/com.mirabelquill.pro/logs/panic.log"; }
  std::string log() const {
    std::ifstream in(log_file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  vellum::testing::TempDir tmp_;
  std::optional<std::string> previous_;
};

// Whether a text has the form "YYYY-MM-DD hh:mm:ss.mmm".
bool is_time_text(std::string_view text) {
  // In this pattern a 'd' stands for a digit and any other character for itself. It is 23
  // characters long, the length the masking below cuts out and replaces.
  constexpr std::string_view kForm = "dddd-dd-dd dd:dd:dd.ddd";
  if (text.size() != kForm.size()) return false;
  for (size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kForm[i] == 'd' ? !digit : text[i] != kForm[i]) return false;
  }
  return true;
}

// The log with the time stamp of every entry heading replaced by "TIME", so
// that whole logs compare exactly. A heading without a well-formed stamp keeps
// it, and the comparison then fails.
std::string with_times_masked(std::string log) {
  for (const std::string_view heading : {"=== PANIC at ", "=== FRONTEND ERROR at "}) {
    for (size_t at = log.find(heading); at != std::string::npos; at = log.find(heading, at + 1)) {
      // The replacement lies behind `at`, so the search can go on from the next character although
      // the text gets shorter. Near the end of the log the cut-out piece is shorter than 23
      // characters and fails the form check.
      const size_t stamp = at + heading.size();
      if (is_time_text(std::string_view(log).substr(stamp, 23))) log.replace(stamp, 23, "TIME");
    }
  }
  return log;
}

// The panic entries of a log: (location, message) each, in order.
std::vector<std::pair<std::string, std::string>> panics(const std::string& log) {
  // The stamps are masked first so that one fixed heading finds the entries. An entry whose stamp
  // is malformed does not match it and is missing from the result, which the tests notice by the
  // count.
  const std::string masked = with_times_masked(log);
  const std::string heading = "\n=== PANIC at TIME ===\nLocation: ";
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t at = masked.find(heading); at != std::string::npos; at = masked.find(heading, at + 1)) {
    const size_t location = at + heading.size();
    const size_t location_end = masked.find('\n', location);
    const std::string message_mark = "\nMessage: ";
    if (location_end == std::string::npos || masked.compare(location_end, message_mark.size(), message_mark) != 0) {
      continue;
    }
    const size_t message = location_end + message_mark.size();
    // The message runs up to the backtrace mark rather than to the end of its line, so one with
    // several lines is kept whole.
    const size_t message_end = masked.find("\nBacktrace:\n", message);
    if (message_end == std::string::npos) continue;
    out.emplace_back(masked.substr(location, location_end - location), masked.substr(message, message_end - message));
  }
  return out;
}

TEST_F(PanicLogTest, EntryForms) {
  // The backtrace is passed without a final line break and the entry adds it.
  EXPECT_EQ(panic_entry("2025-03-01 09:15:02.123", "src/a.cpp:1:2", "boom", "   0: f\n   1: g"),
            "\n=== PANIC at 2025-03-01 09:15:02.123 ===\nLocation: src/a.cpp:1:2\nMessage: boom\nBacktrace:\n"
            "   0: f\n   1: g\n");
  EXPECT_EQ(frontend_error_entry("2025-03-01 09:15:02.123", "TypeError: x\n  at y"),
            "\n=== FRONTEND ERROR at 2025-03-01 09:15:02.123 ===\nTypeError: x\n  at y\n");
  EXPECT_TRUE(is_time_text(local_time_text(std::chrono::system_clock::now())));
  EXPECT_NE(capture_backtrace().find("   0: "), std::string::npos);
}

TEST_F(PanicLogTest, FrontendErrorsAreAppended) {
  ASSERT_TRUE(write_frontend_error("first\nsecond line"));
  ASSERT_TRUE(write_frontend_error("third"));
  EXPECT_EQ(with_times_masked(log()),
            "\n=== FRONTEND ERROR at TIME ===\nfirst\nsecond line\n\n=== FRONTEND ERROR at TIME ===\nthird\n");
}

TEST_F(PanicLogTest, FrontendErrorThatCannotBeWrittenIsAnswered) {
  // A plain file takes the place of the folder, so the log's folders cannot be created below it.
  // The answer must carry the system's reason.
  std::ofstream(tmp_.path() / "state") << "a file where the folder should be";
  EXPECT_EQ(write_frontend_error("lost").error(), "Not a directory (os error 20)");
}

TEST_F(PanicLogTest, PanicWritesTheEntryAndExitsWith101) {
  // The expected line number is counted from here, so the panic must stay on the very next line;
  // nothing may be put between the two.
  const int line = __LINE__ + 1;
  EXPECT_EXIT((install_panic_hook(), panic("Failed to initialize database: locked")), ::testing::ExitedWithCode(101),
              "panicked at .*panic_log_test.cpp:" + std::to_string(line));
  const auto entries = panics(log());
  ASSERT_EQ(entries.size(), 1u) << log();
  EXPECT_TRUE(entries[0].first.find("panic_log_test.cpp:" + std::to_string(line) + ":") != std::string::npos)
      << entries[0].first;
  EXPECT_EQ(entries[0].second, "Failed to initialize database: locked");
  // The frames are named (the test links with its symbols exported).
  EXPECT_NE(log().find("mq::lib::panic("), std::string::npos) << log();
}

// An exception that leaves a thread's function ends the process through std::terminate. The entry
// takes the text of a standard exception; a thrown int has none and gets a fixed message. Neither
// has a known location.
TEST_F(PanicLogTest, EscapedExceptionsAreRecordedOnce) {
  EXPECT_DEATH(
      {
        install_panic_hook();
        std::thread([] { throw std::runtime_error("boom"); }).join();
      },
      "boom");
  EXPECT_DEATH(
      {
        install_panic_hook();
        std::thread([] { throw 42; }).join();
      },
      "");
  const auto entries = panics(log());
  // Two deaths must leave two entries: the way the process ends after the exception was recorded
  // may not add another.
  ASSERT_EQ(entries.size(), 2u) << log();
  EXPECT_EQ(entries[0], std::make_pair(std::string("unknown"), std::string("boom")));
  EXPECT_EQ(entries[1], std::make_pair(std::string("unknown"), std::string("Unknown panic message")));
}

TEST_F(PanicLogTest, FatalSignalsAreRecorded) {
  // The hook writes its entry and the process must still die from the same signal, so that its
  // parent sees the true cause. The second case raises the signal on another thread.
  EXPECT_EXIT((install_panic_hook(), std::raise(SIGSEGV)), ::testing::KilledBySignal(SIGSEGV), "PANIC");
  EXPECT_EXIT(
      {
        install_panic_hook();
        std::thread([] { std::raise(SIGBUS); }).join();
      },
      ::testing::KilledBySignal(SIGBUS), "");
  const auto entries = panics(log());
  ASSERT_EQ(entries.size(), 2u) << log();
  EXPECT_EQ(entries[0].second, "fatal signal 11 (SIGSEGV)");
  // The signal numbers are part of the text. SIGBUS is 7 on Linux for x86 and ARM but differs on
  // some other systems.
  EXPECT_EQ(entries[1].second, "fatal signal 7 (SIGBUS)");
  EXPECT_NE(log().find("lib_log_test("), std::string::npos);  // the frames name the binary
}

}  // namespace
}  // namespace mq::lib
