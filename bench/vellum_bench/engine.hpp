// The storage engines that vellum_bench runs side by side: our store and four
// peers, each behind the same small interface.
//
// An Engine is one open store in one folder; a Session is one thread's way
// into it (a connection, a reusable read transaction). Every failure throws
// BenchError: a benchmark that cannot do what it measures must stop, not
// report a number.
//
// Thread-safety: one Session per thread; Engine::session may be called from
// any thread while the engine is open. open and close are for one thread
// while no session exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vbench {

struct BenchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Session {
 public:
  virtual ~Session() = default;
  // One write, durable on return when the engine was opened with
  // Writes::Durable.
  virtual void put(std::string_view key, std::string_view value) = 0;
  // False when the key is absent; the value lands in `out`.
  virtual bool get(std::string_view key, std::string& out) = 0;
  // Reads up to `limit` entries whose keys begin with `prefix`, in key
  // order; returns how many it read.
  virtual size_t scan_prefix(std::string_view prefix, size_t limit) = 0;
  // Makes every write so far durable.
  virtual void flush() = 0;
};

// How writes reach the disk. Buffered: no sync per write; Session::flush
// makes them durable. Durable: each write is durable when it returns (our
// insert then flush; a synced write or commit for the peers).
enum class Writes { Buffered, Durable };

class Engine {
 public:
  virtual ~Engine() = default;
  virtual std::string name() const = 0;
  // The library's version, for the report.
  virtual std::string version() const = 0;
  // Opens the folder, creating the store when it is empty.
  virtual void open(const std::filesystem::path& dir, Writes writes) = 0;
  // Closes cleanly, the way the program would at exit.
  virtual void close() = 0;
  virtual std::unique_ptr<Session> session() = 0;
  // Rebuilds the closed store in `from` as a new store at `to` from whatever
  // it still holds, the way its library's own recovery tool does, and
  // returns the seconds that took; nothing for an engine without one.
  virtual std::optional<double> repair(const std::filesystem::path& from, const std::filesystem::path& to) {
    (void)from;
    (void)to;
    return std::nullopt;
  }
};

// Settings that differ from an engine's defaults.
struct EngineSettings {
  std::optional<uint64_t> vellum_cache_capacity;  // bytes
};

// "vellum", "lmdb", "leveldb", "rocksdb", "sqlite".
std::unique_ptr<Engine> make_engine(std::string_view name, const EngineSettings& settings = {});
const std::vector<std::string>& engine_names();

// With `cache_capacity` bytes of cache, or the store's default.
std::unique_ptr<Engine> make_vellum(std::optional<uint64_t> cache_capacity = std::nullopt);
std::unique_ptr<Engine> make_lmdb();
std::unique_ptr<Engine> make_leveldb();
std::unique_ptr<Engine> make_rocksdb();
std::unique_ptr<Engine> make_sqlite();

}  // namespace vbench
