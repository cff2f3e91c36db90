// LMDB: one environment, its unnamed database, a 64 GiB map. Buffered
// writes run under MDB_NOSYNC and flush with mdb_env_sync; durable ones are
// ordinary synced commits. Each session reuses one read transaction (reset
// and renewed around every read), the library's fast path for readers.
#include <lmdb.h>

#include "engine.hpp"

namespace vbench {
namespace {

// MDB_NOTFOUND throws here like any other code, which is why get handles it first.
void check(int rc, const char* what) {
  if (rc != MDB_SUCCESS) throw BenchError(std::string("lmdb ") + what + ": " + mdb_strerror(rc));
}

MDB_val val(std::string_view text) { return {text.size(), const_cast<char*>(text.data())}; }
// The view points into LMDB's memory map, so it holds only while the transaction that read it is
// live.
std::string_view view(const MDB_val& v) { return {static_cast<const char*>(v.mv_data), v.mv_size}; }

class LmdbSession final : public Session {
 public:
  LmdbSession(MDB_env* env, MDB_dbi dbi) : env_(env), dbi_(dbi) {
    check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &read_), "begin read");
    // A reset handle keeps its reader slot but gives up its snapshot. An idle session that held on
    // to a snapshot would stop writers from reusing old pages, and the file would grow.
    mdb_txn_reset(read_);
  }
  ~LmdbSession() override { mdb_txn_abort(read_); }

  void put(std::string_view key, std::string_view value) override {
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(env_, nullptr, 0, &txn), "begin write");
    MDB_val k = val(key), v = val(value);
    if (int rc = mdb_put(txn, dbi_, &k, &v, 0); rc != MDB_SUCCESS) {
      // The abort comes before check throws: a write transaction left open keeps the writer lock,
      // and the next put would wait for it forever.
      mdb_txn_abort(txn);
      check(rc, "put");
    }
    // Commit frees the transaction even when it fails, so no abort follows.
    check(mdb_txn_commit(txn), "commit");
  }
  bool get(std::string_view key, std::string& out) override {
    // Renewing takes a fresh snapshot, so the read sees every commit made before it.
    check(mdb_txn_renew(read_), "renew");
    MDB_val k = val(key), v;
    const int rc = mdb_get(read_, dbi_, &k, &v);
    // Copied before the reset below, after which the pages behind v may be reused.
    if (rc == MDB_SUCCESS) out.assign(view(v));
    // Runs ahead of all three outcomes, so a missing key or an error also leaves the handle ready
    // for the next renew.
    mdb_txn_reset(read_);
    if (rc == MDB_NOTFOUND) return false;
    check(rc, "get");
    return true;
  }
  size_t scan_prefix(std::string_view prefix, size_t limit) override {
    check(mdb_txn_renew(read_), "renew");
    MDB_cursor* cursor = nullptr;
    check(mdb_cursor_open(read_, dbi_, &cursor), "cursor");
    MDB_val k = val(prefix), v;
    size_t n = 0;
    std::string value;
    // MDB_SET_RANGE finds the first key at or after the prefix and writes that key into k. The
    // cursor moves before the limit is tested: a scan that reads 50 entries with limit 50 makes up
    // to 51 cursor calls.
    for (int rc = mdb_cursor_get(cursor, &k, &v, MDB_SET_RANGE); rc == MDB_SUCCESS && n < limit;
         rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
      if (!view(k).starts_with(prefix)) break;
      value.assign(view(v));  // the others hand out copies too
      ++n;
    }
    // A cursor of a read-only transaction is not freed with it and has to be closed explicitly.
    mdb_cursor_close(cursor);
    mdb_txn_reset(read_);
    return n;
  }
  // The 1 forces the sync; with 0, an environment opened with MDB_NOSYNC would skip it.
  void flush() override { check(mdb_env_sync(env_, 1), "sync"); }

 private:
  MDB_env* env_;
  MDB_dbi dbi_;
  MDB_txn* read_ = nullptr;
};

class LmdbEngine final : public Engine {
 public:
  std::string name() const override { return "lmdb"; }
  std::string version() const override { return mdb_version(nullptr, nullptr, nullptr); }
  void open(const std::filesystem::path& dir, Writes writes) override {
    std::filesystem::create_directories(dir);
    check(mdb_env_create(&env_), "create");
    // Has to precede mdb_env_open to shape the new map. It is also the store's upper size: a put
    // that needs more fails with MDB_MAP_FULL.
    check(mdb_env_set_mapsize(env_, size_t{64} << 30), "mapsize");
    check(mdb_env_open(env_, dir.c_str(), writes == Writes::Buffered ? MDB_NOSYNC : 0, 0644), "open");
    MDB_txn* txn = nullptr;
    check(mdb_txn_begin(env_, nullptr, 0, &txn), "begin");
    check(mdb_dbi_open(txn, nullptr, 0, &dbi_), "dbi");
    // Other transactions can use dbi_ only after this commit, so it must be done before any
    // session is made.
    check(mdb_txn_commit(txn), "commit");
  }
  void close() override {
    if (!env_) return;
    // Under MDB_NOSYNC, closing the environment does not sync what was committed. If this throws,
    // env_ stays set and the destructor still closes it.
    check(mdb_env_sync(env_, 1), "sync");
    mdb_env_close(env_);
    env_ = nullptr;
  }
  // Covers an open that failed halfway and an engine dropped without close; after a clean close
  // env_ is null and nothing is closed twice.
  ~LmdbEngine() override {
    if (env_) mdb_env_close(env_);
  }
  std::unique_ptr<Session> session() override { return std::make_unique<LmdbSession>(env_, dbi_); }

 private:
  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
};

}  // namespace

std::unique_ptr<Engine> make_lmdb() { return std::make_unique<LmdbEngine>(); }

}  // namespace vbench
