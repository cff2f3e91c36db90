// vellum_bench: our store beside LMDB, LevelDB, RocksDB and SQLite, on the
// same data, in one run. One CSV line per workload, engine and thread count
// on stdout:
//
//   workload,engine,threads,ops_per_s,p50_us,p99_us,bytes_on_disk
//
// p50_us and p99_us are percentiles of single operations; bytes_on_disk is
// the size of the engine's folder when the workload ends. Notes (library
// versions, write amplification, live data) go to stderr as "# " lines.
//
// Workloads (sizes for --size full; --size smoke runs the same code small):
//   get_warm         100k program-like keys (16-40 byte text keys, JSON
//                    values of 200-2,000 bytes), every key read once, then
//                    random point gets
//   insert_flush     one insert of a new key, then a durable flush (the
//                    clipboard's write pattern; peers: a synced write or
//                    commit)
//   bulk_insert      1M random keys with 128-byte values, no sync per write,
//                    then one flush; stderr notes the bytes written to the
//                    disk per user byte
//   scan_prefix_50   the first 50 of 10k keys under one prefix, among the
//   scan_prefix_all  1M keys of bulk_insert; and all 10k of them
//   reopen_clean     open (and one read) of the 1M keys after a clean close
//   reopen_kill      the same after a child process wrote the 1M keys,
//                    flushed, wrote 1,000 more and was killed with SIGKILL
//   overwrite        1k keys rewritten 1M times; bytes_on_disk after the
//                    close; stderr notes the live data beside it
//   overwrite_large  50 keys of 200 KB (clipboard images) rewritten 20
//                    times; bytes_on_disk after the close, and after a
//                    reopen (overwrite_large_reopen, whose rate and times
//                    are the open's); stderr notes the live data
//   large_value      durable writes of 200 KB - 2 MB values, then
//   large_value_get  reads of each
//   app_load         the program's store: 100k keys of 32 hex digits with
//                    JSON values of 200-2,000 bytes, put in random order,
//                    then one flush; stderr notes the peak resident memory
//                    after it (run one engine per process for it to mean
//                    anything)
//   app_scan_50      the first 50 keys of that store under a random
//                    2-hex-digit prefix
//   app_reopen       open (and one read) of that store after a clean close,
//                    and (app_reopen_again) after closing that open
//   app_repair       the engine's own way back from a damaged store, run on
//                    that closed store: our salvage into a fresh store, and
//                    LevelDB's RepairDB (on a copy); engines without one skip
//                    it
//
// Usage: vellum_bench [--size smoke|full] [--engines a,b] [--workloads a,b]
//                     [--threads 1,2] [--dir PATH] [--vellum-cache-mib N]
// Threads apply to get_warm, insert_flush and bulk_insert; the others run
// on one thread. --dir is the scratch folder (default: a new one under the
// system's temporary folder, removed at the end). --vellum-cache-mib sets our
// store's cache capacity (default: the store's own default), to measure what
// a smaller cache trades.
#include <fmt/core.h>
#include <fmt/ranges.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data.hpp"
#include "engine.hpp"

extern char** environ;

namespace vbench {
namespace {

using Clock = std::chrono::steady_clock;

struct Sizes {
  size_t warm_keys, warm_gets;         // gets per thread
  size_t flush_ops;                    // durable inserts per thread
  size_t bulk_keys;                    // split over the threads
  size_t scan_keys, scan_50_reps, scan_all_reps;
  size_t overwrite_keys, overwrite_writes;
  size_t large_values;
  size_t large_overwrite_keys, large_overwrite_rounds;
  size_t app_keys, app_scans;
};

constexpr Sizes kFull{100'000, 1'000'000, 1'000, 1'000'000, 10'000, 2'000, 50, 1'000, 1'000'000, 100, 50, 20,
                      100'000, 20'000};
constexpr Sizes kSmoke{2'000, 20'000, 20, 20'000, 500, 50, 5, 100, 5'000, 4, 5, 4, 2'000, 200};

constexpr uint64_t kWarmSeed = 1, kFlushSeed = 100, kBulkSeed = 2, kScanSeed = 3, kOverwriteSeed = 4,
                   kLargeSeed = 5, kTailSeed = 6, kAppSeed = 7;
constexpr size_t kBulkValueLen = 128;
constexpr std::string_view kScanPrefix = "clipboard:";
const std::vector<std::string> kWorkloads = {"get_warm",  "insert_flush",    "bulk_insert", "scan_prefix", "reopen",
                                             "overwrite", "overwrite_large", "large_value", "app"};

struct Options {
  Sizes sizes = kFull;
  std::vector<std::string> engines = engine_names();
  std::vector<std::string> workloads = kWorkloads;
  std::vector<int> threads = {1, 2};
  std::filesystem::path dir;
  bool own_dir = true;
  EngineSettings settings;

  bool wants(std::string_view workload) const {
    return std::find(workloads.begin(), workloads.end(), workload) != workloads.end();
  }
};

template <class... Args>
void note(fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stderr, "# {}\n", fmt::format(format, std::forward<Args>(args)...));
}

// ---- measuring

// Microseconds of single operations, one list per thread.
class Latencies {
 public:
  void reserve(size_t n) { us_.reserve(n); }
  template <class Op>
  auto time(Op&& op) {
    const auto start = Clock::now();
    if constexpr (std::is_void_v<decltype(op())>) {
      op();
      us_.push_back(micros(start));
    } else {
      auto result = op();
      us_.push_back(micros(start));
      return result;
    }
  }
  std::vector<float>& values() { return us_; }

 private:
  static float micros(Clock::time_point start) {
    return std::chrono::duration<float, std::micro>(Clock::now() - start).count();
  }
  std::vector<float> us_;
};

struct Row {
  double ops_per_s, p50_us, p99_us;
};

Row summarize(std::vector<Latencies>& threads, size_t ops, double seconds) {
  std::vector<float> all;
  for (auto& t : threads) all.insert(all.end(), t.values().begin(), t.values().end());
  if (all.empty()) throw BenchError("no operation was timed");
  std::sort(all.begin(), all.end());
  auto at = [&](double q) { return all[std::min(all.size() - 1, static_cast<size_t>(q * all.size()))]; };
  return {static_cast<double>(ops) / seconds, at(0.50), at(0.99)};
}

// One timed event (an open): its rate and its time as both percentiles.
Row single(double seconds) { return {1.0 / seconds, seconds * 1e6, seconds * 1e6}; }

uint64_t dir_bytes(const std::filesystem::path& dir) {
  uint64_t total = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

void emit(std::string_view workload, const Engine& engine, int threads, const Row& row, uint64_t bytes) {
  fmt::print("{},{},{},{:.0f},{:.2f},{:.2f},{}\n", workload, engine.name(), threads, row.ops_per_s, row.p50_us,
             row.p99_us, bytes);
  std::fflush(stdout);
}

// Bytes this process has caused to be written to the disk so far.
uint64_t disk_write_bytes() {
  std::ifstream io("/proc/self/io");
  std::string name;
  uint64_t value = 0;
  while (io >> name >> value) {
    if (name == "write_bytes:") return value;
  }
  return 0;
}

// Runs body(thread index, session, latencies) on `threads` threads, each with
// its own session, all released at once; returns the wall time in seconds
// from the release until the last one finished.
double run_threads(Engine& engine, int threads, std::vector<Latencies>& latencies,
                   const std::function<void(int, Session&, Latencies&)>& body) {
  latencies.assign(threads, {});
  std::latch ready(threads), go(1);
  std::vector<Clock::time_point> ends(threads);
  std::vector<std::exception_ptr> errors(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::unique_ptr<Session> session;
      try {
        session = engine.session();
      } catch (...) {
        errors[t] = std::current_exception();
      }
      ready.count_down();
      go.wait();
      if (!session) return;
      try {
        body(t, *session, latencies[t]);
      } catch (...) {
        errors[t] = std::current_exception();
      }
      ends[t] = Clock::now();
    });
  }
  ready.wait();
  const auto start = Clock::now();
  go.count_down();
  for (auto& th : pool) th.join();
  for (auto& e : errors) {
    if (e) std::rethrow_exception(e);
  }
  return std::chrono::duration<double>(*std::max_element(ends.begin(), ends.end()) - start).count();
}

// ---- data

std::vector<std::string> json_values(uint64_t seed, size_t n, size_t min_len, size_t max_len) {
  Rng rng(seed);
  std::vector<std::string> values;
  values.reserve(n);
  for (size_t i = 0; i < n; ++i) values.push_back(json_value(rng, rng.between(min_len, max_len)));
  return values;
}

void load(Session& session, const std::vector<std::string>& keys, const std::vector<std::string>& values) {
  for (size_t i = 0; i < keys.size(); ++i) session.put(keys[i], values[i]);
  session.flush();
}

struct Folder {
  std::filesystem::path path;
  explicit Folder(std::filesystem::path p) : path(std::move(p)) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// ---- workloads

void get_warm(Engine& engine, const Options& o) {
  Folder folder(o.dir / (engine.name() + "-get_warm"));
  const auto keys = make_keys(kWarmSeed, o.sizes.warm_keys, program_key);
  const auto values = json_values(kWarmSeed, keys.size(), 200, 2000);
  engine.open(folder.path, Writes::Buffered);
  {
    auto session = engine.session();
    load(*session, keys, values);
    std::string out;
    for (const auto& key : keys) {
      if (!session->get(key, out)) throw BenchError("get_warm: a loaded key is missing");
    }
  }
  for (int threads : o.threads) {
    std::vector<Latencies> lat;
    const double seconds = run_threads(engine, threads, lat, [&](int t, Session& s, Latencies& l) {
      Rng rng(kWarmSeed + 1000 + t);
      std::string out;
      l.reserve(o.sizes.warm_gets);
      for (size_t i = 0; i < o.sizes.warm_gets; ++i) {
        const std::string& key = keys[rng.below(keys.size())];
        if (!l.time([&] { return s.get(key, out); })) throw BenchError("get_warm: a key is missing");
      }
    });
    emit("get_warm", engine, threads, summarize(lat, o.sizes.warm_gets * threads, seconds), dir_bytes(folder.path));
  }
  engine.close();
}

void insert_flush(Engine& engine, const Options& o) {
  for (int threads : o.threads) {
    Folder folder(o.dir / (engine.name() + "-insert_flush"));
    std::vector<std::vector<std::string>> keys, values;
    for (int t = 0; t < threads; ++t) {
      keys.push_back(make_keys(kFlushSeed + t, o.sizes.flush_ops, program_key));
      values.push_back(json_values(kFlushSeed + t, o.sizes.flush_ops, 200, 2000));
    }
    engine.open(folder.path, Writes::Durable);
    std::vector<Latencies> lat;
    const double seconds = run_threads(engine, threads, lat, [&](int t, Session& s, Latencies& l) {
      for (size_t i = 0; i < o.sizes.flush_ops; ++i) l.time([&] { s.put(keys[t][i], values[t][i]); });
    });
    emit("insert_flush", engine, threads, summarize(lat, o.sizes.flush_ops * threads, seconds), dir_bytes(folder.path));
    engine.close();
  }
}

struct BulkData {
  std::vector<std::string> keys, values;
  explicit BulkData(size_t n) : keys(make_keys(kBulkSeed, n, random_key)) {
    Rng rng(kBulkSeed);
    values.reserve(n);
    for (size_t i = 0; i < n; ++i) values.push_back(json_value(rng, kBulkValueLen));
  }
  uint64_t user_bytes() const {
    uint64_t total = 0;
    for (size_t i = 0; i < keys.size(); ++i) total += keys[i].size() + values[i].size();
    return total;
  }
};

// Loads the bulk keys in `threads` threads (thread t takes every key whose
// index is t modulo threads) and flushes; the engine stays open.
Row bulk_load(Engine& engine, const BulkData& data, int threads) {
  std::vector<Latencies> lat;
  const auto start = Clock::now();
  run_threads(engine, threads, lat, [&](int t, Session& s, Latencies& l) {
    l.reserve(data.keys.size() / threads + 1);
    for (size_t i = t; i < data.keys.size(); i += threads) l.time([&] { s.put(data.keys[i], data.values[i]); });
  });
  engine.session()->flush();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return summarize(lat, data.keys.size(), seconds);
}

// The 1M-key store of bulk_insert, kept open for scan_prefix and reopen.
struct BigStore {
  std::unique_ptr<Folder> folder;
  bool open = false;
};

void bulk_insert(Engine& engine, const Options& o, const BulkData& data, BigStore& big) {
  for (size_t i = 0; i < o.threads.size(); ++i) {
    const int threads = o.threads[i];
    auto folder = std::make_unique<Folder>(o.dir / (engine.name() + "-bulk"));
    engine.open(folder->path, Writes::Buffered);
    const uint64_t written_before = disk_write_bytes();
    const Row row = bulk_load(engine, data, threads);
    const uint64_t written = disk_write_bytes() - written_before;
    emit("bulk_insert", engine, threads, row, dir_bytes(folder->path));
    note("bulk_insert {} threads={}: {:.2f} bytes written to the disk per user byte ({} user bytes)", engine.name(),
         threads, static_cast<double>(written) / static_cast<double>(data.user_bytes()), data.user_bytes());
    if (i + 1 == o.threads.size()) {
      big.folder = std::move(folder);
      big.open = true;
    } else {
      engine.close();
    }
  }
}

void ensure_big(Engine& engine, const Options& o, const BulkData& data, BigStore& big) {
  if (big.open) return;
  big.folder = std::make_unique<Folder>(o.dir / (engine.name() + "-bulk"));
  engine.open(big.folder->path, Writes::Buffered);
  bulk_load(engine, data, 1);
  big.open = true;
}

void scan_prefix(Engine& engine, const Options& o, const BulkData& data, BigStore& big) {
  ensure_big(engine, o, data, big);
  Rng rng(kScanSeed);
  std::vector<std::string> keys;
  for (size_t i = 0; i < o.sizes.scan_keys; ++i) {
    std::string key(kScanPrefix);
    append_id(rng, key, rng.between(16, 40) - key.size());
    keys.push_back(std::move(key));
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  {
    auto session = engine.session();
    load(*session, keys, json_values(kScanSeed, keys.size(), 200, 2000));
  }
  auto scan = [&](std::string_view workload, size_t limit, size_t reps) {
    const size_t expected = std::min(limit, keys.size());
    std::vector<Latencies> lat;
    const double seconds = run_threads(engine, 1, lat, [&](int, Session& s, Latencies& l) {
      for (size_t r = 0; r < reps; ++r) {
        if (l.time([&] { return s.scan_prefix(kScanPrefix, limit); }) != expected) {
          throw BenchError(fmt::format("{}: the scan did not return {} entries", workload, expected));
        }
      }
    });
    emit(workload, engine, 1, summarize(lat, reps, seconds), dir_bytes(big.folder->path));
  };
  scan("scan_prefix_50", 50, o.sizes.scan_50_reps);
  scan("scan_prefix_all", SIZE_MAX, o.sizes.scan_all_reps);
}

// Opens the folder and reads one key that must be there; returns the time.
double timed_open(Engine& engine, const std::filesystem::path& dir, const std::string& key) {
  const auto start = Clock::now();
  engine.open(dir, Writes::Buffered);
  std::string out;
  if (!engine.session()->get(key, out)) throw BenchError("reopen: a flushed key is missing");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The child of reopen_kill: loads the bulk keys, flushes, writes some more
// and dies without closing anything.
[[noreturn]] void child_load_and_die(const std::string& engine_name, const std::filesystem::path& dir, size_t n) {
  auto engine = make_engine(engine_name);
  const BulkData data(n);
  engine->open(dir, Writes::Buffered);
  bulk_load(*engine, data, 1);
  auto session = engine->session();
  Rng rng(kTailSeed);
  for (int i = 0; i < 1000; ++i) session->put(program_key(rng), json_value(rng, rng.between(200, 2000)));
  std::raise(SIGKILL);
  std::abort();
}

void spawn_killed_child(const std::string& engine_name, const std::filesystem::path& dir, size_t n) {
  std::vector<std::string> args = {"vellum_bench", "--child-load-and-die", engine_name, dir.string(), std::to_string(n)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) {
    throw BenchError("reopen_kill: cannot start the child");
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
    throw BenchError("reopen_kill: the child did not end by SIGKILL");
  }
}

void reopen(Engine& engine, const Options& o, const BulkData& data, BigStore& big) {
  ensure_big(engine, o, data, big);
  engine.close();
  big.open = false;
  const double clean = timed_open(engine, big.folder->path, data.keys.front());
  emit("reopen_clean", engine, 1, single(clean), dir_bytes(big.folder->path));
  engine.close();
  big.folder.reset();

  Folder folder(o.dir / (engine.name() + "-killed"));
  spawn_killed_child(engine.name(), folder.path, data.keys.size());
  const double killed = timed_open(engine, folder.path, data.keys.front());
  emit("reopen_kill", engine, 1, single(killed), dir_bytes(folder.path));
  {
    auto session = engine.session();
    Rng rng(kBulkSeed + 7);
    std::string out;
    for (int i = 0; i < 1000; ++i) {
      if (!session->get(data.keys[rng.below(data.keys.size())], out)) {
        throw BenchError("reopen_kill: a flushed key is missing after the kill");
      }
    }
  }
  engine.close();
}

void overwrite(Engine& engine, const Options& o) {
  Folder folder(o.dir / (engine.name() + "-overwrite"));
  const size_t n = o.sizes.overwrite_keys;
  constexpr size_t kVariants = 4;
  const auto keys = make_keys(kOverwriteSeed, n, program_key);
  // Each key keeps its size; its writes cycle through four contents, so
  // that no write repeats the value before it.
  Rng rng(kOverwriteSeed);
  std::vector<std::vector<std::string>> variants(n);
  uint64_t live = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t len = rng.between(200, 2000);
    for (size_t v = 0; v < kVariants; ++v) variants[k].push_back(json_value(rng, len));
    live += keys[k].size() + len;
  }
  engine.open(folder.path, Writes::Buffered);
  std::vector<Latencies> lat;
  const double seconds = run_threads(engine, 1, lat, [&](int, Session& s, Latencies& l) {
    std::vector<size_t> version(n, 0);
    for (size_t k = 0; k < n; ++k) s.put(keys[k], variants[k][0]);
    Rng pick(kOverwriteSeed + 1);
    l.reserve(o.sizes.overwrite_writes);
    for (size_t i = 0; i < o.sizes.overwrite_writes; ++i) {
      const size_t k = pick.below(n);
      const std::string& value = variants[k][++version[k] % kVariants];
      l.time([&] { s.put(keys[k], value); });
    }
    s.flush();
  });
  engine.close();
  const uint64_t bytes = dir_bytes(folder.path);
  emit("overwrite", engine, 1, summarize(lat, o.sizes.overwrite_writes, seconds), bytes);
  note("overwrite {}: {} bytes on disk for {} live bytes ({:.2f}x)", engine.name(), bytes, live,
       static_cast<double>(bytes) / static_cast<double>(live));
}

void overwrite_large(Engine& engine, const Options& o) {
  Folder folder(o.dir / (engine.name() + "-overwrite_large"));
  constexpr size_t kLen = 200'000;
  const size_t n = o.sizes.large_overwrite_keys;
  std::vector<std::string> keys;
  for (size_t k = 0; k < n; ++k) keys.push_back("clipboard:image:" + std::to_string(1'000'000 + k));
  // Random letters and digits, like base64 images; every write differs.
  Rng rng(kLargeSeed + 2);
  std::string pool;
  append_id(rng, pool, 4 << 20);
  const uint64_t live = n * kLen + [&] {
    uint64_t key_bytes = 0;
    for (const auto& key : keys) key_bytes += key.size();
    return key_bytes;
  }();
  engine.open(folder.path, Writes::Buffered);
  std::vector<Latencies> lat;
  const double seconds = run_threads(engine, 1, lat, [&](int, Session& s, Latencies& l) {
    for (size_t round = 0; round < o.sizes.large_overwrite_rounds; ++round) {
      for (const auto& key : keys) {
        const std::string_view value = std::string_view(pool).substr(rng.below(pool.size() - kLen), kLen);
        l.time([&] { s.put(key, value); });
      }
    }
    s.flush();
  });
  engine.close();
  const uint64_t closed = dir_bytes(folder.path);
  const size_t writes = n * o.sizes.large_overwrite_rounds;
  emit("overwrite_large", engine, 1, summarize(lat, writes, seconds), closed);

  const auto start = Clock::now();
  engine.open(folder.path, Writes::Buffered);
  const double open_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  engine.close();
  const uint64_t reopened = dir_bytes(folder.path);
  emit("overwrite_large_reopen", engine, 1, single(open_seconds), reopened);
  note("overwrite_large {}: {} bytes on disk after the close, {} after a reopen, for {} live bytes ({:.2f}x, "
       "{:.2f}x)",
       engine.name(), closed, reopened, live, static_cast<double>(closed) / static_cast<double>(live),
       static_cast<double>(reopened) / static_cast<double>(live));
}

void large_value(Engine& engine, const Options& o) {
  Folder folder(o.dir / (engine.name() + "-large"));
  // Text of random letters and digits, like base64 images: it does not
  // compress much.
  Rng rng(kLargeSeed);
  std::string pool;
  append_id(rng, pool, 4 << 20);
  std::vector<std::string> keys;
  std::vector<std::string_view> values;
  for (size_t i = 0; i < o.sizes.large_values; ++i) {
    keys.push_back("capture:" + std::to_string(1'000'000 + i));
    const size_t len = rng.between(200 << 10, 2 << 20);
    values.push_back(std::string_view(pool).substr(rng.below(pool.size() - len), len));
  }
  engine.open(folder.path, Writes::Durable);
  std::vector<Latencies> lat;
  double seconds = run_threads(engine, 1, lat, [&](int, Session& s, Latencies& l) {
    for (size_t i = 0; i < keys.size(); ++i) l.time([&] { s.put(keys[i], values[i]); });
  });
  emit("large_value", engine, 1, summarize(lat, keys.size(), seconds), dir_bytes(folder.path));
  seconds = run_threads(engine, 1, lat, [&](int, Session& s, Latencies& l) {
    std::string out;
    Rng order(kLargeSeed + 1);
    for (size_t r = 0; r < keys.size(); ++r) {
      const size_t i = order.below(keys.size());
      if (!l.time([&] { return s.get(keys[i], out); }) || out != values[i]) {
        throw BenchError("large_value: a value did not read back");
      }
    }
  });
  emit("large_value_get", engine, 1, summarize(lat, keys.size(), seconds), dir_bytes(folder.path));
  engine.close();
}

// Peak resident memory of this process so far, in bytes.
uint64_t peak_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

void app(Engine& engine, const Options& o) {
  Folder folder(o.dir / (engine.name() + "-app"));
  const auto keys = make_keys(kAppSeed, o.sizes.app_keys, hex_key);
  engine.open(folder.path, Writes::Buffered);
  std::vector<Latencies> lat;
  const double load_seconds = run_threads(engine, 1, lat, [&](int, Session& s, Latencies& l) {
    // Values are made as they go in, so that the peak is the engine's.
    Rng rng(kAppSeed);
    l.reserve(keys.size());
    for (const auto& key : keys) {
      std::string value = json_value(rng, rng.between(200, 2000));
      l.time([&] { s.put(key, value); });
    }
    s.flush();
  });
  emit("app_load", engine, 1, summarize(lat, keys.size(), load_seconds), dir_bytes(folder.path));
  note("app {}: peak resident memory after loading {} keys: {:.1f} MiB", engine.name(), keys.size(),
       static_cast<double>(peak_rss_bytes()) / (1 << 20));

  std::map<std::string, size_t, std::less<>> under;  // keys under each 2-digit prefix
  for (const auto& key : keys) ++under[key.substr(0, 2)];
  const double seconds = run_threads(engine, 1, lat, [&](int, Session& s, Latencies& l) {
    Rng rng(kAppSeed + 1);
    static constexpr std::string_view kHex = "0123456789abcdef";
    for (size_t i = 0; i < o.sizes.app_scans; ++i) {
      const std::string prefix{kHex[rng.below(16)], kHex[rng.below(16)]};
      const auto found = under.find(prefix);
      const size_t expected = std::min<size_t>(50, found == under.end() ? 0 : found->second);
      if (l.time([&] { return s.scan_prefix(prefix, 50); }) != expected) throw BenchError("app: a scan went wrong");
    }
  });
  emit("app_scan_50", engine, 1, summarize(lat, o.sizes.app_scans, seconds), dir_bytes(folder.path));

  // The first open after the load, then a second one after it closed again.
  for (const char* workload : {"app_reopen", "app_reopen_again"}) {
    engine.close();
    const double open = timed_open(engine, folder.path, keys.front());
    emit(workload, engine, 1, single(open), dir_bytes(folder.path));
  }
  engine.close();

  Folder repaired(o.dir / (engine.name() + "-app-repaired"));
  std::filesystem::remove_all(repaired.path);
  if (const auto seconds = engine.repair(folder.path, repaired.path)) {
    const double open = timed_open(engine, repaired.path, keys.back());
    engine.close();
    emit("app_repair", engine, 1, single(*seconds), dir_bytes(repaired.path));
    note("app {}: the repaired store opens in {:.3f} s", engine.name(), open);
  }
}

void run_engine(const std::string& name, const Options& o) {
  auto engine = make_engine(name, o.settings);
  std::optional<BulkData> bulk;
  auto bulk_data = [&]() -> const BulkData& {
    if (!bulk) bulk.emplace(o.sizes.bulk_keys);
    return *bulk;
  };
  BigStore big;
  if (o.wants("get_warm")) get_warm(*engine, o);
  if (o.wants("insert_flush")) insert_flush(*engine, o);
  if (o.wants("bulk_insert")) bulk_insert(*engine, o, bulk_data(), big);
  if (o.wants("scan_prefix")) scan_prefix(*engine, o, bulk_data(), big);
  if (o.wants("reopen")) reopen(*engine, o, bulk_data(), big);
  if (big.open) engine->close();
  big.folder.reset();
  if (o.wants("overwrite")) overwrite(*engine, o);
  if (o.wants("overwrite_large")) overwrite_large(*engine, o);
  if (o.wants("large_value")) large_value(*engine, o);
  if (o.wants("app")) app(*engine, o);
}

// ---- command line

std::vector<std::string> split(std::string_view list) {
  std::vector<std::string> parts;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    parts.emplace_back(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return parts;
}

[[noreturn]] void usage(const std::string& problem) {
  fmt::print(stderr,
             "{}\nusage: vellum_bench [--size smoke|full] [--engines {}] [--workloads {}] [--threads 1,2] "
             "[--dir PATH] [--vellum-cache-mib N]\n",
             problem, fmt::join(engine_names(), ","), fmt::join(kWorkloads, ","));
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") usage("vellum_bench: our store beside LMDB, LevelDB, RocksDB and SQLite");
    if (i + 1 >= argc) usage("missing value after " + arg);
    const std::string value = argv[++i];
    if (arg == "--size") {
      if (value == "smoke") {
        o.sizes = kSmoke;
      } else if (value == "full") {
        o.sizes = kFull;
      } else {
        usage("unknown size " + value);
      }
    } else if (arg == "--engines") {
      o.engines = split(value);
      for (const auto& e : o.engines) {
        if (std::find(engine_names().begin(), engine_names().end(), e) == engine_names().end()) {
          usage("unknown engine " + e);
        }
      }
    } else if (arg == "--workloads") {
      o.workloads = split(value);
      for (const auto& w : o.workloads) {
        if (std::find(kWorkloads.begin(), kWorkloads.end(), w) == kWorkloads.end()) usage("unknown workload " + w);
      }
    } else if (arg == "--threads") {
      o.threads.clear();
      for (const auto& t : split(value)) {
        const int n = std::atoi(t.c_str());
        if (n < 1 || n > 64) usage("bad thread count " + t);
        o.threads.push_back(n);
      }
      if (o.threads.empty()) usage("no thread count");
    } else if (arg == "--vellum-cache-mib") {
      const unsigned long long mib = std::strtoull(value.c_str(), nullptr, 10);
      if (mib < 1 || mib > (uint64_t{1} << 20)) usage("bad cache size " + value);
      o.settings.vellum_cache_capacity = mib << 20;
    } else if (arg == "--dir") {
      o.dir = value;
      o.own_dir = false;
    } else {
      usage("unknown option " + arg);
    }
  }
  if (o.dir.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vellum-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) usage("cannot make a scratch folder");
    o.dir = pattern;
  }
  std::filesystem::create_directories(o.dir);
  return o;
}

}  // namespace

const std::vector<std::string>& engine_names() {
  static const std::vector<std::string> names = {"vellum", "lmdb", "leveldb", "rocksdb", "sqlite"};
  return names;
}

std::unique_ptr<Engine> make_engine(std::string_view name, const EngineSettings& settings) {
  if (name == "vellum") return make_vellum(settings.vellum_cache_capacity);
  if (name == "lmdb") return make_lmdb();
  if (name == "leveldb") return make_leveldb();
  if (name == "rocksdb") return make_rocksdb();
  if (name == "sqlite") return make_sqlite();
  throw BenchError("unknown engine " + std::string(name));
}

}  // namespace vbench

int main(int argc, char** argv) {
  using namespace vbench;
  try {
    if (argc == 5 && std::string_view(argv[1]) == "--child-load-and-die") {
      child_load_and_die(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
    }
    const Options o = parse(argc, argv);
    note("{} hardware threads; scratch folder {}", std::thread::hardware_concurrency(), o.dir.string());
    for (const auto& name : o.engines) note("{} {}", name, make_engine(name)->version());
    fmt::print("workload,engine,threads,ops_per_s,p50_us,p99_us,bytes_on_disk\n");
    int status = 0;
    for (const auto& name : o.engines) {
      try {
        run_engine(name, o);
      } catch (const std::exception& e) {
        fmt::print(stderr, "vellum_bench: {}: {}\n", name, e.what());
        status = 1;
      }
    }
    if (o.own_dir) std::filesystem::remove_all(o.dir);
    return status;
  } catch (const std::exception& e) {
    fmt::print(stderr, "vellum_bench: {}\n", e.what());
    return 1;
  }
}
