// kill -9 loops. A child process opens the store folder and runs the writer
// threads; after each successful flush a thread reports the last operation
// it covered over a pipe. The parent kills the child with SIGKILL at a random
// moment (a quarter of the kills fall in the first 40 ms, while the child is
// still opening: replaying, writing the snapshot, zeroing the torn tail),
// then checks the folder (verify_store) and starts the next child where
// the verified prefix ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <thread>

#include "crash/modes.hpp"

extern char** environ;

namespace vellum::crash {
namespace {

using Clock = std::chrono::steady_clock;

// One report from the child, written whole to the pipe (16 bytes, below
// PIPE_BUF, so reports of several threads never interleave).
struct Report {
  enum Kind : uint32_t { Opened = 1, Acked = 2, Failed = 3, Started = 4 };
  uint32_t kind;
  uint32_t thread;
  uint64_t index;
};
static_assert(sizeof(Report) == 16);

constexpr int kReportFd = 3;
// The child reports the operation it starts once in this many.
constexpr uint64_t kStartedEvery = 64;

void send(Report report) {
  if (::write(kReportFd, &report, sizeof report) != sizeof report) ::_exit(4);
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "vellum_crash child: %s\n", what.c_str());
  send({Report::Failed, 0, 0});
  ::_exit(3);
}

SequenceShape kill_shape(uint32_t slots) {
  SequenceShape shape;
  shape.slots = slots;
  return shape;
}

}  // namespace

int run_kill_child(int argc, char** argv) {
  // --kill-child DIR SEED SLOTS SEGMENT_SIZE START0 [START1 ...]
  if (argc < 7) fail("bad arguments");
  const StoreSetup setup{.path = argv[2], .segment_size = std::strtoull(argv[5], nullptr, 10)};
  const uint64_t seed = std::strtoull(argv[3], nullptr, 10);
  const uint32_t slots = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
  std::vector<uint64_t> starts;
  for (int i = 6; i < argc; ++i) starts.push_back(std::strtoull(argv[i], nullptr, 10));

  auto db = setup.open();
  if (!db) fail("open: " + db.error().to_string());
  send({Report::Opened, 0, 0});

  const std::atomic<bool> never{false};
  std::vector<std::thread> writers;
  for (size_t t = 0; t < starts.size(); ++t) {
    writers.emplace_back([&, t] {
      const Sequence seq(seed, static_cast<int>(t), kill_shape(slots));
      std::string failed_at;
      const WriterHooks hooks{[&](uint64_t i) {
                                if (i % kStartedEvery == 0 || i == starts[t]) send({Report::Started, static_cast<uint32_t>(t), i});
                              },
                              [&](uint64_t i) { send({Report::Acked, static_cast<uint32_t>(t), i}); }};
      auto done = write_sequence(*db, seq, starts[t], never, 16, hooks, &failed_at);
      if (!done) fail(failed_at + ": " + done.error().to_string());
    });
  }
  for (auto& w : writers) w.join();
  return 0;
}

void run_kill_loops(const Options& o, Tally& tally, Watchdog& watchdog) {
  const std::filesystem::path dir = o.dir / "kill";
  std::filesystem::remove_all(dir);
  constexpr uint32_t kSlots = 500;
  // Small segments: more of them to reuse, clean and cut off the file.
  constexpr uint64_t kSegmentSize = 64 * 1024;
  const StoreSetup setup{.path = dir, .segment_size = kSegmentSize};

  std::vector<Sequence> sequences;
  std::vector<ThreadModel> models;
  for (int t = 0; t < o.threads; ++t) sequences.emplace_back(o.seed, t, kill_shape(kSlots));
  for (const auto& seq : sequences) models.emplace_back(seq);

  std::mt19937_64 rng(o.seed);
  const auto started = Clock::now();
  for (uint64_t cycle = 0; cycle < o.cycles; ++cycle) {
    if (o.seconds > 0 && std::chrono::duration<double>(Clock::now() - started).count() > o.seconds) break;
    const std::string where = fmt::format("kill cycle {}", cycle);

    std::vector<std::string> args = {"vellum_crash", "--kill-child", dir.string(), std::to_string(o.seed),
                                     std::to_string(kSlots), std::to_string(kSegmentSize)};
    for (const auto& m : models) args.push_back(std::to_string(m.applied() + 1));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], kReportFd);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) throw std::runtime_error("posix_spawn");

    const auto delay = rng() % 4 == 0 ? std::chrono::microseconds(rng() % 40'000)
                                      : std::chrono::microseconds(40'000 + rng() % 1'200'000);
    const auto kill_at = Clock::now() + delay;
    std::vector<Progress> progress(o.threads);
    bool opened = false, ended_early = false, failed = false;
    std::string pending;
    auto take = [&](const char* data, size_t n) {
      pending.append(data, n);
      size_t at = 0;
      for (; at + sizeof(Report) <= pending.size(); at += sizeof(Report)) {
        Report r;
        std::memcpy(&r, pending.data() + at, sizeof r);
        if (r.kind == Report::Opened) opened = true;
        if (r.kind == Report::Failed) failed = true;
        if (r.thread >= progress.size()) continue;
        if (r.kind == Report::Acked) progress[r.thread].acked = std::max(progress[r.thread].acked, static_cast<int64_t>(r.index));
        if (r.kind == Report::Started) {
          progress[r.thread].started = std::max(progress[r.thread].started, static_cast<int64_t>(r.index + kStartedEvery));
        }
      }
      pending.erase(0, at);
    };

    watchdog.arm(where + ": child", std::chrono::seconds(120));
    char buf[4096];
    for (;;) {
      const auto now = Clock::now();
      if (now >= kill_at) break;
      pollfd p{fds[0], POLLIN, 0};
      const int wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(kill_at - now).count());
      if (::poll(&p, 1, wait_ms) <= 0) continue;
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) {
        ended_early = true;
        break;
      }
      take(buf, static_cast<size_t>(n));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) take(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    watchdog.disarm();

    tally.cycle();
    if (failed || ended_early || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
      tally.violation(where, fmt::format("the writer failed or ended on its own (status {:#x})", status));
      return;
    }
    watchdog.arm(where + ": checking", std::chrono::seconds(120));
    const bool ok = verify_store(setup, models, sequences, progress, tally, where);
    watchdog.disarm();
    if (o.verbose) {
      std::string prefixes;
      for (const auto& m : models) prefixes += fmt::format(" {}", m.applied());
      fmt::print(stderr, "{}: killed after {} ms{}, prefixes{}\n", where,
                 std::chrono::duration_cast<std::chrono::milliseconds>(delay).count(), opened ? "" : " (opening)",
                 prefixes);
    }
    if (!ok) return;
  }
}

}  // namespace vellum::crash
