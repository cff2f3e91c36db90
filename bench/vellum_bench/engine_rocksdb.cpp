// RocksDB with its defaults (Snappy compression, 64 MB write buffer, two
// background jobs) and a 1 GiB block cache, the size of our default page
// cache. Buffered writes are plain writes; flush syncs the write-ahead log.
// Durable writes are writes with sync set.
#include <rocksdb/cache.h>
#include <rocksdb/db.h>
#include <rocksdb/table.h>
#include <rocksdb/version.h>

#include "engine.hpp"

namespace vbench {
namespace {

// Any status but OK becomes a BenchError carrying RocksDB's own text and the name of the step that
// failed.
void check(const rocksdb::Status& s, const char* what) {
  if (!s.ok()) throw BenchError(std::string("rocksdb ") + what + ": " + s.ToString());
}

rocksdb::Slice slice(std::string_view text) { return {text.data(), text.size()}; }

class RocksSession final : public Session {
 public:
  // The sync choice is fixed here for the session's whole life, so put needs no test of its own.
  RocksSession(rocksdb::DB* db, Writes writes) : db_(db) { write_.sync = writes == Writes::Durable; }

  void put(std::string_view key, std::string_view value) override {
    check(db_->Put(write_, slice(key), slice(value)), "put");
  }
  bool get(std::string_view key, std::string& out) override {
    const rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), slice(key), &out);
    // An absent key is an ordinary answer, so it leaves before check can throw on it.
    if (s.IsNotFound()) return false;
    check(s, "get");
    return true;
  }
  size_t scan_prefix(std::string_view prefix, size_t limit) override {
    // The iterator reads from one view of the store, taken here, and must be released before the
    // database closes; the unique_ptr sees to that when check throws too.
    std::unique_ptr<rocksdb::Iterator> it(db_->NewIterator(rocksdb::ReadOptions()));
    size_t n = 0;
    std::string key, value;
    // A limit of 0 reads nothing, and SIZE_MAX in effect leaves the prefix test and the end of the
    // data to stop the loop.
    for (it->Seek(slice(prefix)); it->Valid() && n < limit; it->Next()) {
      if (!it->key().starts_with(slice(prefix))) break;
      key.assign(it->key().data(), it->key().size());
      value.assign(it->value().data(), it->value().size());
      ++n;
    }
    // Needed because an iterator that hits an error also just stops being valid, which would pass
    // for a small count.
    check(it->status(), "scan");
    return n;
  }
  // Only the log is synced: recent writes may still sit in the memtable, and the next open replays
  // them from the log.
  void flush() override { check(db_->SyncWAL(), "sync"); }

 private:
  rocksdb::DB* db_;
  rocksdb::WriteOptions write_;
};

// Does not override repair, so the base class returns nothing and the app workload prints no
// app_repair row for it.
class RocksEngine final : public Engine {
 public:
  std::string name() const override { return "rocksdb"; }
  std::string version() const override {
    return std::to_string(ROCKSDB_MAJOR) + "." + std::to_string(ROCKSDB_MINOR) + "." + std::to_string(ROCKSDB_PATCH);
  }
  void open(const std::filesystem::path& dir, Writes writes) override {
    rocksdb::Options options;
    options.create_if_missing = true;
    rocksdb::BlockBasedTableOptions table;
    table.block_cache = rocksdb::NewLRUCache(size_t{1} << 30);
    // The factory copies the table options, so the cache must be set before this line. It also
    // shares ownership of the cache, which is why the engine keeps no cache member.
    options.table_factory.reset(rocksdb::NewBlockBasedTableFactory(table));
    rocksdb::DB* db = nullptr;
    check(rocksdb::DB::Open(options, dir.string(), &db), "open");
    db_.reset(db);
    writes_ = writes;
  }
  void close() override {
    if (!db_) return;
    // Closed explicitly because a destructor could not report a failure. Sessions hold a bare
    // pointer to the database and must be gone by now.
    check(db_->Close(), "close");
    db_.reset();
  }
  std::unique_ptr<Session> session() override { return std::make_unique<RocksSession>(db_.get(), writes_); }

 private:
  std::unique_ptr<rocksdb::DB> db_;
  Writes writes_ = Writes::Buffered;
};

}  // namespace

std::unique_ptr<Engine> make_rocksdb() { return std::make_unique<RocksEngine>(); }

}  // namespace vbench
