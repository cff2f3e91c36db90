// Our store through its public face, with its default settings (the cache
// capacity may be set).
#include <chrono>
#include <optional>

#include "engine.hpp"
#include "vellum/config.hpp"
#include "vellum/salvage.hpp"
#include "vellum/vellum.hpp"

namespace vbench {
namespace {

// Unwraps a result: an error becomes a BenchError, and a value is moved out of the by-value
// parameter. For a void T the last branch is discarded at compile time, so one helper serves calls
// with and without a value.
template <class T>
T check(vellum::StoreResult<T> result, const char* what) {
  if (!result) throw BenchError(std::string("vellum ") + what + ": " + result.error().to_string());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

vellum::Bytes bytes(std::string_view text) { return vellum::IVec::as_bytes(text); }

class VellumSession final : public Session {
 public:
  VellumSession(vellum::Db& db, Writes writes) : db_(db), writes_(writes) {}

  void put(std::string_view key, std::string_view value) override {
    check(db_.insert(bytes(key), bytes(value)), "insert");
    // Insert and flush both fall within one put, so insert_flush times them as a single operation,
    // like a peer's synced write.
    if (writes_ == Writes::Durable) flush();
  }
  bool get(std::string_view key, std::string& out) override {
    // Two layers: check throws when the read itself failed, and what it returns is then tested for
    // an absent key.
    auto value = check(db_.get(bytes(key)), "get");
    if (!value) return false;
    out.assign(value->as_string_view());
    return true;
  }
  size_t scan_prefix(std::string_view prefix, size_t limit) override {
    vellum::Iter iter = db_.scan_prefix(bytes(prefix));
    size_t n = 0;
    // The limit is tested before next, so no entry beyond it is fetched: limit 50 makes at most 50
    // calls. With SIZE_MAX over 10,000 matching keys, the 10,001st call returns no entry and ends
    // the loop.
    while (n < limit) {
      auto entry = check(iter.next(), "scan");
      if (!entry) break;
      ++n;
    }
    return n;
  }
  void flush() override { check(db_.flush(), "flush"); }

 private:
  // Refers to the handle inside the engine's db_, so the session must end before
  // VellumEngine::close empties it.
  vellum::Db& db_;
  Writes writes_;
};

class VellumEngine final : public Engine {
 public:
  std::string name() const override { return "vellum"; }
  explicit VellumEngine(std::optional<uint64_t> cache_capacity) : cache_capacity_(cache_capacity) {}
  std::string version() const override { return "this tree"; }
  void open(const std::filesystem::path& dir, Writes writes) override {
    vellum::StoreConfig config;
    config.edit().path = dir;
    // Left alone when no capacity was given, so the store's default stands. The value is in bytes:
    // --vellum-cache-mib 64 arrives as 67,108,864.
    if (cache_capacity_) config.edit().cache_capacity = *cache_capacity_;
    // The argument is evaluated first, so a failed open throws before db_ changes.
    db_.emplace(check(config.open(), "open"));
    writes_ = writes;
  }
  // The last handle going flushes, stops the flusher and closes the folder.
  void close() override { db_.reset(); }
  std::unique_ptr<Session> session() override { return std::make_unique<VellumSession>(*db_, writes_); }
  // Salvage: every key's newest intact version into a fresh store.
  std::optional<double> repair(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // The clock covers the whole salvage, since it reads `from` and writes `to` itself and needs
    // no copy beforehand.
    const auto start = std::chrono::steady_clock::now();
    check(vellum::salvage(from, to), "salvage");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  std::optional<uint64_t> cache_capacity_;
  std::optional<vellum::Db> db_;
  Writes writes_ = Writes::Buffered;
};

}  // namespace

std::unique_ptr<Engine> make_vellum(std::optional<uint64_t> cache_capacity) {
  return std::make_unique<VellumEngine>(cache_capacity);
}

}  // namespace vbench
