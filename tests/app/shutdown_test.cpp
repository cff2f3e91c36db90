// The program ends when it is stopped, whatever has become of its display:
// the X server gone before the stop, gone right after it, or stopped
// together with the program, as `scripts/dev.sh run` is. Each time the
// program's process, and every process it started, is gone, and the store
// was closed: opening it again replays nothing and writes nothing.
//
// Each case runs the program once, without WebDriver, on an X server of its
// own. The limits are generous (a loaded machine); the time each stop took
// is printed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/session_bus.hpp"
#include "support/x11_display.hpp"
#include "vellum/vellum.hpp"

namespace mq::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::X11Display;

constexpr auto kStartLimit = std::chrono::seconds(120);
constexpr auto kEndLimit = std::chrono::seconds(30);

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The store's files and their bytes. Blob files that no page refers to may
// be removed by the next open; the log and the snapshot are what counts.
std::map<std::string, std::string> store_image(const fs::path& store) {
  std::map<std::string, std::string> image;
  for (const auto& entry : fs::recursive_directory_iterator(store)) {
    const auto relative = fs::relative(entry.path(), store).string();
    if (entry.is_regular_file() && !relative.starts_with("blobs")) image[relative] = read(entry.path());
  }
  return image;
}

// The processes whose environment names `home`: the program and whatever it
// (or dev.sh) started.
std::set<pid_t> processes_of(const fs::path& home) {
  const std::string marker = "HOME=" + home.string();
  std::set<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::stringstream environ(read(entry.path() / "environ"));
    bool ours = false;
    for (std::string variable; std::getline(environ, variable, '\0');) ours |= variable == marker;
    // A zombie has ended; its parent has yet to collect it.
    const std::string stat = read(entry.path() / "stat");
    const auto state = stat.rfind(") ");
    if (ours && state != std::string::npos && stat[state + 2] != 'Z') found.insert(std::stoi(name));
  }
  return found;
}

// The program among `processes`, whichever build it comes from.
std::optional<pid_t> program_among(const std::set<pid_t>& processes) {
  for (pid_t pid : processes) {
    std::error_code ignored;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored).filename() == "mirabelquill") return pid;
  }
  return std::nullopt;
}

class ProgramShutdown : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    home_ = fs::temp_directory_path() / ("mq-shutdown-" + test + "-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
  }

  void TearDown() override {
    for (pid_t pid : processes_of(home_)) ::kill(pid, SIGKILL);
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // Runs `argv` with the program's environment: a home of its own, no
  // accessibility bus, settings in memory, `display` (none: unset).
  pid_t start(const std::vector<std::string>& argv, const std::optional<std::string>& display) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("HOME", home_.c_str(), 1);
      for (const char* v : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) ::unsetenv(v);
      ::setenv("NO_AT_BRIDGE", "1", 1);
      ::setenv("GSETTINGS_BACKEND", "memory", 1);
      if (display) {
        ::setenv("DISPLAY", display->c_str(), 1);
      } else {
        ::unsetenv("DISPLAY");
      }
      const std::string out = (home_ / "output.txt").string();
      if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(out.c_str(), "a", stderr)) ::_exit(126);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    return pid;
  }

  fs::path store() const { return home_ / ".local/share/com.mirabelquill/db"; }
  std::string log() const { return read(home_ / ".local/state/com.mirabelquill.pro/logs/mirabelquill.log"); }

  bool ready() const {
    return X11Display::wait_until([&] { return log().find("[Setup] Backend ready flag set to true") != std::string::npos; },
                                  kStartLimit);
  }

  // Waits for the child `pid` to end; how long that took.
  static std::optional<std::chrono::milliseconds> ended(pid_t pid, Clock::time_point since) {
    const bool gone = X11Display::wait_until(
        [pid] {
          int status = 0;
          return ::waitpid(pid, &status, WNOHANG) == pid;
        },
        kEndLimit);
    if (!gone) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
  }

  bool nothing_left() const {
    return X11Display::wait_until([&] { return processes_of(home_).empty(); }, kEndLimit);
  }

  // The store as the stopped program left it opens without replaying or
  // writing anything: it was closed.
  void expect_store_closed() const {
    const auto closed = store_image(store());
    ASSERT_FALSE(closed.empty());
    auto reopened = vellum::Db::open(store());
    ASSERT_TRUE(reopened.has_value()) << reopened.error().to_string();
    EXPECT_EQ(store_image(store()), closed) << "the next open replayed the log: the store was not closed";
  }

  static void report(const std::string& what, std::chrono::milliseconds took) {
    std::cout << "[ measured ] " << what << ": " << took.count() << " ms\n";
  }

  testing::SessionBus bus_;
  fs::path home_;
};

TEST_F(ProgramShutdown, TheServerEndsThenTheProgramIsStopped) {
  X11Display display({.window_manager = true});
  const pid_t program = start({MQ_APP}, display.name());
  ASSERT_TRUE(ready()) << log();

  const auto stopped = Clock::now();
  display.end_server();
  ::kill(program, SIGTERM);  // it may have ended already
  const auto took = ended(program, stopped);
  ASSERT_TRUE(took.has_value()) << "the program did not end\n" << log();
  report("server gone, then SIGTERM: the program ended after", *took);
  EXPECT_TRUE(nothing_left());
  expect_store_closed();
}

TEST_F(ProgramShutdown, TheProgramIsStoppedThenTheServerEnds) {
  X11Display display({.window_manager = true});
  const pid_t program = start({MQ_APP}, display.name());
  ASSERT_TRUE(ready()) << log();

  const auto stopped = Clock::now();
  ASSERT_EQ(::kill(program, SIGTERM), 0);
  display.end_server();
  const auto took = ended(program, stopped);
  ASSERT_TRUE(took.has_value()) << "the program did not end\n" << log();
  report("SIGTERM, then server gone: the program ended after", *took);
  EXPECT_TRUE(nothing_left());
  expect_store_closed();
}

// `timeout` stops the whole process group of dev.sh; dev.sh started the
// virtual display itself, since there is no DISPLAY.
TEST_F(ProgramShutdown, DevRunUnderTimeoutEndsWithItsDisplay) {
  const pid_t timeout =
      start({"timeout", "600", std::string(MQ_SOURCE_DIR) + "/scripts/dev.sh", "run"}, std::nullopt);
  ASSERT_TRUE(ready()) << read(home_ / "output.txt") << log();
  const auto program = program_among(processes_of(home_));
  ASSERT_TRUE(program.has_value());

  const auto stopped = Clock::now();
  ASSERT_EQ(::kill(timeout, SIGTERM), 0);
  ASSERT_TRUE(X11Display::wait_until([&] { return !processes_of(home_).contains(*program); }, kEndLimit))
      << "the program did not end\n" << log();
  report("dev.sh run stopped by timeout: the program ended after",
         std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped));
  const auto took = ended(timeout, stopped);
  ASSERT_TRUE(took.has_value()) << "dev.sh did not end\n" << read(home_ / "output.txt");
  report("dev.sh run stopped by timeout: the script ended after", *took);
  EXPECT_TRUE(nothing_left());
  EXPECT_NE(log().find("[App] Event loop ended with code 0"), std::string::npos) << log();
  expect_store_closed();
}

}  // namespace
}  // namespace mq::app
