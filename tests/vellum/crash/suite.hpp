// What the parts of vellum_crash share: the tally of cycles, lost writes and
// violations, the watchdog that turns a hang into a reported failure, and
// the checks run on a store after each crash.
//
// Thread-safety: Tally and Watchdog may be used from any thread; the checks
// run on the caller's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "crash/sequence.hpp"
#include "vellum/config.hpp"
#include "vellum/vellum.hpp"

namespace vellum::crash {

struct Options {
  std::string mode = "all";
  uint64_t cycles = 100;         // per mode
  double seconds = 0;            // per mode; 0: no time limit
  uint64_t seed = 1;
  int threads = 4;
  std::filesystem::path dir;     // scratch folder for the kill loops
  bool verbose = false;
  std::filesystem::path inspect;  // a kept store folder to look into
  std::filesystem::path map;      // a kept store folder whose log to print
  std::optional<uint64_t> page;   // with map: the page whose changes to decode
};

class Tally {
 public:
  void cycle() { cycles_.fetch_add(1); }
  void lost(const std::string& where, const std::string& detail) { report(lost_, "LOST", where, detail); }
  void violation(const std::string& where, const std::string& detail) { report(violations_, "VIOLATION", where, detail); }

  uint64_t cycles() const { return cycles_.load(); }
  uint64_t lost() const { return lost_.load(); }
  uint64_t violations() const { return violations_.load(); }
  bool clean() const { return lost() == 0 && violations() == 0; }
  // The last line of every run.
  std::string summary() const;

 private:
  void report(std::atomic<uint64_t>& counter, const char* kind, const std::string& where, const std::string& detail);

  std::atomic<uint64_t> cycles_{0}, lost_{0}, violations_{0};
  std::mutex print_;
};

// Ends the process, as a violation, when an armed step overruns: a hang
// cannot be cancelled, only reported.
class Watchdog {
 public:
  explicit Watchdog(Tally& tally);
  ~Watchdog();
  void arm(std::string what, std::chrono::seconds limit);
  void disarm();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// How a test opens its store: a folder on the real disk, or on a MemoryFs.
struct StoreSetup {
  std::filesystem::path path;
  std::shared_ptr<fs::Fs> fs = nullptr;  // none: the real file system
  uint64_t segment_size = 512 * 1024;
  uint64_t cache_capacity = 1024 * 1024 * 1024;
  std::optional<uint64_t> flush_every_ms = 500;

  StoreConfig config() const;
  StoreResult<Db> open() const { return config().open(); }
};

// What a writer thread is known to have done: the last operation a
// successful flush covered, and the last it started (-1: none).
struct Progress {
  int64_t acked = -1;
  int64_t started = -1;
};

// Runs thread seq's operations from `start` on until `stop` is set: each
// insert or removal, and after about one operation in `flush_one_in` a
// flush. starting(i) is called before operation i, acked(i) after a
// successful flush covering operations up to i (either may be empty).
// Returns the first error of the store; `failed_at` names its operation.
struct WriterHooks {
  std::function<void(uint64_t)> starting;
  std::function<void(uint64_t)> acked;
};
StoreResult<void> write_sequence(Db& db, const Sequence& seq, uint64_t start, const std::atomic<bool>& stop,
                                 uint32_t flush_one_in, const WriterHooks& hooks, std::string* failed_at = nullptr);

// write_sequence on one thread per sequence, each from the operation after
// its model's prefix, while meanwhile(acked, failed) runs on the caller's
// thread: `acked` holds each writer's last acknowledged operation so far,
// `failed` counts the writers that stopped on an error. Stops the writers
// when it returns; returns what each did, and each writer's failure (empty
// when none) in `failures`.
using Meanwhile = std::function<void(const std::vector<std::atomic<int64_t>>& acked, const std::atomic<size_t>& failed)>;
std::vector<Progress> write_concurrently(Db& db, const std::vector<Sequence>& sequences,
                                         const std::vector<ThreadModel>& models, uint32_t flush_one_in,
                                         std::vector<std::string>& failures, const Meanwhile& meanwhile);

// Everything a store holds, read by a full scan and checked key by key
// with gets. Errors the store returned land in `errors`; wrong answers
// (keys outside every thread's space, a scan out of order, a get that
// disagrees with the scan) in `problems`.
struct StoreContents {
  std::map<std::string, std::string> entries;
  std::vector<std::string> errors;
  std::vector<std::string> problems;

  // Thread t's slots.
  std::map<uint32_t, std::string> slots_of(const Sequence& seq) const;
};

StoreContents read_contents(Db& db, const std::vector<Sequence>& sequences);

// Walks the default tree's structure: its entries must be `contents`; what
// is wrong goes to contents.problems, pages it cannot read to
// contents.errors.
void check_structure(Db& db, StoreContents& contents);

// The checks after a crash: open, read and judge every thread against its
// model and its progress, walk the tree, close, open again and read the
// same. Returns whether the store passed; failures go to the tally.
bool verify_store(const StoreSetup& setup, std::vector<ThreadModel>& models, const std::vector<Sequence>& sequences,
                  const std::vector<Progress>& progress, Tally& tally, const std::string& where);

}  // namespace vellum::crash
