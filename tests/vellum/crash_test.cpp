// A store killed with SIGKILL at a random moment loses nothing it reported
// durable. The writer is a child process (crash_child.cpp) that reports each
// flush on its standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "crash_values.hpp"
#include "temp_dir.hpp"
#include "vellum/vellum.hpp"

extern char** environ;

namespace vellum {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A running child with a pipe from its standard output.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    args.insert(args.begin(), VELLUM_CRASH_CHILD);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, VELLUM_CRASH_CHILD, &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    if (spawned != 0) std::abort();
  }
  ~Child() {
    kill();
    ::close(out_);
  }

  // The next line of output, waiting until `deadline`; none at the end of
  // the output or the deadline.
  std::optional<std::string> line(Clock::time_point deadline) {
    for (;;) {
      if (const auto eol = buffered_.find('\n'); eol != std::string::npos) {
        std::string line = buffered_.substr(0, eol);
        buffered_.erase(0, eol + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd pfd{out_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffered_.append(buf, static_cast<size_t>(n));
    }
  }

  // SIGKILL, then reap it; returns its wait status.
  int kill() {
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = 0;
  std::string buffered_;
};

void expect_value(Db& db, const std::string& key, uint64_t n) {
  auto got = db.get(key);
  ASSERT_TRUE(got) << got.error().to_string();
  ASSERT_TRUE(got->has_value()) << key << " was reported durable";
  ASSERT_EQ((*got)->as_string_view(), testing::crash_value(n)) << key;
}

TEST(Crash, EveryReportedFlushSurvivesSIGKILL) {
  testing::TempDir dir;
  const auto folder = (dir.path() / "store").string();
  const uint64_t seed = std::random_device{}();
  SCOPED_TRACE(fmt::format("seed {}", seed));
  std::mt19937_64 rng(seed);

  // Each child recovers from the crash of the one before.
  std::vector<std::optional<uint64_t>> flushed;
  for (int round = 0; round < 4; ++round) {
    Child child({folder, fmt::format("r{}/", round), "flushed", std::to_string(rng())});
    ASSERT_EQ(child.line(Clock::now() + 60s), "opened") << "round " << round;
    const auto kill_at = Clock::now() + std::chrono::milliseconds(20 + rng() % 400);
    std::optional<uint64_t> last;
    while (auto line = child.line(kill_at)) last = std::stoull(line->substr(std::string("flushed ").size()));
    child.kill();
    // Reports written before the kill count too.
    while (auto line = child.line(Clock::now() + 1s)) last = std::stoull(line->substr(std::string("flushed ").size()));
    flushed.push_back(last);
  }

  auto db = Db::open(folder);
  ASSERT_TRUE(db) << db.error().to_string();
  uint64_t checked = 0;
  for (size_t round = 0; round < flushed.size(); ++round) {
    if (!flushed[round]) continue;
    for (uint64_t n = 0; n <= *flushed[round]; ++n, ++checked) {
      expect_value(*db, fmt::format("r{}/{}", round, n), n);
    }
  }
  EXPECT_GT(checked, 0u) << "no child got as far as a flush";
}

TEST(Crash, AnUnflushedWriteIsDurableASecondLaterThroughTheFlusher) {
  testing::TempDir dir;
  const auto folder = (dir.path() / "store").string();
  {
    Child child({folder, "u/", "unflushed", "1"});
    ASSERT_EQ(child.line(Clock::now() + 60s), "opened");
    ASSERT_EQ(child.line(Clock::now() + 60s), "written 0");
    std::this_thread::sleep_for(1500ms);
    child.kill();
  }
  auto db = Db::open(folder);
  ASSERT_TRUE(db) << db.error().to_string();
  expect_value(*db, "u/0", 0);
}

// Large values rewritten under kill -9: the blob files that the killed
// runs had replaced, and never got to delete, go at the next start.
TEST(Crash, BlobsReplacedBeforeSIGKILLGoAtTheNextStart) {
  testing::TempDir dir;
  const auto folder = dir.path() / "store";
  uint64_t next_round = 0;
  for (int child_run = 0; child_run < 3; ++child_run) {
    Child child({folder.string(), "image/", "rewrite", std::to_string(next_round)});
    ASSERT_EQ(child.line(Clock::now() + 60s), "opened");
    // Killed at some moment after its sixth round.
    for (int reported = 0; reported < 6; ++reported) {
      const auto line = child.line(Clock::now() + 60s);
      ASSERT_TRUE(line && line->starts_with("rewrote ")) << line.value_or("no line");
      next_round = std::stoull(line->substr(std::string("rewrote ").size())) + 1;
    }
    child.kill();
    while (auto line = child.line(Clock::now() + 1s)) next_round = std::stoull(line->substr(8)) + 1;
  }

  auto db = Db::open(folder);
  ASSERT_TRUE(db) << db.error().to_string();
  uint64_t blob_bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "blobs")) blob_bytes += entry.file_size();
  const uint64_t live = testing::kRewriteKeys * testing::kRewriteLen;
  EXPECT_LE(blob_bytes, 3 * live);
  for (int key = 0; key < testing::kRewriteKeys; ++key) {
    auto got = db->get("image/" + std::to_string(key));
    ASSERT_TRUE(got && got->has_value());
    // The last reported round, or a later one that the kill cut short.
    const auto value = (*got)->as_string_view();
    EXPECT_TRUE(value == testing::rewrite_value(next_round - 1, key) ||
                value == testing::rewrite_value(next_round, key) ||
                value == testing::rewrite_value(next_round + 1, key))
        << "key " << key;
  }
}

}  // namespace
}  // namespace vellum
