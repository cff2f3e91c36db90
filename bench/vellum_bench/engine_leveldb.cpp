// LevelDB with its defaults (Snappy compression, 4 MB write buffer) and a
// 1 GiB block cache, the size of our default page cache. Buffered writes
// are plain writes; flush is a synced empty batch, which syncs the log.
// Durable writes are writes with sync set.
#include <chrono>

#include <leveldb/cache.h>
#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include "engine.hpp"

namespace vbench {
namespace {

// Throws on every status but OK, NotFound included, so a caller for whom a missing key is an
// answer must test for it before coming here.
void check(const leveldb::Status& s, const char* what) {
  if (!s.ok()) throw BenchError(std::string("leveldb ") + what + ": " + s.ToString());
}

// Points at the caller's bytes without copying them; the text must outlive the call that takes the
// slice.
leveldb::Slice slice(std::string_view text) { return {text.data(), text.size()}; }

class LevelSession final : public Session {
 public:
  LevelSession(leveldb::DB* db, Writes writes) : db_(db) { write_.sync = writes == Writes::Durable; }

  void put(std::string_view key, std::string_view value) override {
    check(db_->Put(write_, slice(key), slice(value)), "put");
  }
  bool get(std::string_view key, std::string& out) override {
    const leveldb::Status s = db_->Get(leveldb::ReadOptions(), slice(key), &out);
    // Tested ahead of check, which would turn an absent key into a BenchError.
    if (s.IsNotFound()) return false;
    check(s, "get");
    return true;
  }
  size_t scan_prefix(std::string_view prefix, size_t limit) override {
    std::unique_ptr<leveldb::Iterator> it(db_->NewIterator(leveldb::ReadOptions()));
    size_t n = 0;
    std::string key, value;
    // Seek lands on the first key at or after the prefix, and keys that share a prefix lie
    // together in key order, so the first key without it ends the scan. With prefix "ab" and keys
    // "aa", "ab1", "ab2", "b", it starts at "ab1", counts two and breaks at "b".
    for (it->Seek(slice(prefix)); it->Valid() && n < limit; it->Next()) {
      if (!it->key().starts_with(slice(prefix))) break;
      key.assign(it->key().data(), it->key().size());
      value.assign(it->value().data(), it->value().size());
      ++n;
    }
    // Valid() turns false at the end of the data and on a read error alike; only the status tells
    // a short scan from a failed one.
    check(it->status(), "scan");
    return n;
  }
  void flush() override {
    leveldb::WriteOptions synced;
    synced.sync = true;
    leveldb::WriteBatch empty;
    check(db_->Write(synced, &empty), "sync");
  }

 private:
  // Borrowed from the engine, so the session must be gone before LevelEngine::close deletes the
  // database.
  leveldb::DB* db_;
  leveldb::WriteOptions write_;
};

class LevelEngine final : public Engine {
 public:
  std::string name() const override { return "leveldb"; }
  std::string version() const override {
    return std::to_string(leveldb::kMajorVersion) + "." + std::to_string(leveldb::kMinorVersion);
  }
  void open(const std::filesystem::path& dir, Writes writes) override {
    // LevelDB takes a bare pointer to the cache and does not own it, so the engine keeps it alive
    // for as long as the database is open.
    cache_.reset(leveldb::NewLRUCache(size_t{1} << 30));
    leveldb::Options options;
    options.create_if_missing = true;
    options.block_cache = cache_.get();
    leveldb::DB* db = nullptr;
    // On failure this throws before db_ and writes_ are touched.
    check(leveldb::DB::Open(options, dir.string(), &db), "open");
    db_.reset(db);
    writes_ = writes;
  }
  void close() override {
    // The database goes first because it may use the cache until its destructor ends. Closing
    // twice is harmless: both pointers are null by then.
    db_.reset();
    cache_.reset();
  }
  std::unique_ptr<Session> session() override { return std::make_unique<LevelSession>(db_.get(), writes_); }
  // RepairDB works in place: on a copy made first, untimed.
  std::optional<double> repair(const std::filesystem::path& from, const std::filesystem::path& to) override {
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
    const auto start = std::chrono::steady_clock::now();
    check(leveldb::RepairDB(to.string(), leveldb::Options()), "repair");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  std::unique_ptr<leveldb::Cache> cache_;
  // Declared after cache_ so that it is destroyed before it, the same order as in close, when an
  // engine is dropped while open.
  std::unique_ptr<leveldb::DB> db_;
  Writes writes_ = Writes::Buffered;
};

}  // namespace

std::unique_ptr<Engine> make_leveldb() { return std::make_unique<LevelEngine>(); }

}  // namespace vbench
