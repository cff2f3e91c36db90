// SQLite: one WITHOUT ROWID table (k BLOB PRIMARY KEY, v BLOB) in WAL mode,
// one connection per session with a 256 MiB page cache. Buffered writes
// commit with synchronous=NORMAL, which in WAL mode syncs nothing per
// commit; flush is a full checkpoint, which syncs the log and the database.
// Durable writes commit with synchronous=FULL, which syncs the log at every
// commit.
#include <sqlite3.h>

#include <optional>

#include "engine.hpp"

namespace vbench {
namespace {

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw BenchError(std::string("sqlite ") + what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
  }
}

void exec(sqlite3* db, const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

// The first key after every key that begins with prefix; empty when there
// is none (a prefix of 0xFF bytes only).
std::string prefix_end(std::string_view prefix) {
  std::string end(prefix);
  while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) end.pop_back();
  if (!end.empty()) end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  return end;
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) { check(sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr), db, sql); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int i, std::string_view bytes) {
    check(sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC), db_, "bind");
    return *this;
  }
  Statement& bind(int i, int64_t n) {
    check(sqlite3_bind_int64(stmt_, i, n), db_, "bind");
    return *this;
  }
  // True while a row is there.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    check(rc, db_, "step");
    return rc == SQLITE_ROW;
  }
  std::string_view column(int i) {
    const void* data = sqlite3_column_blob(stmt_, i);
    return {static_cast<const char*>(data), static_cast<size_t>(sqlite3_column_bytes(stmt_, i))};
  }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// One connection; closed last, after the statements made on it.
class Connection {
 public:
  Connection(const std::filesystem::path& file, Writes writes) {
    const int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      throw BenchError("sqlite open: " + message);
    }
    sqlite3_busy_timeout(db_, 60'000);
    exec(db_, "PRAGMA journal_mode=WAL");
    exec(db_, writes == Writes::Durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    exec(db_, "PRAGMA cache_size=-262144");
    exec(db_, "CREATE TABLE IF NOT EXISTS kv(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID");
  }
  ~Connection() { sqlite3_close(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

class SqliteSession final : public Session {
 public:
  SqliteSession(const std::filesystem::path& file, Writes writes)
      : conn_(file, writes),
        put_(conn_.get(), "INSERT OR REPLACE INTO kv(k, v) VALUES (?1, ?2)"),
        get_(conn_.get(), "SELECT v FROM kv WHERE k = ?1"),
        scan_(conn_.get(), "SELECT k, v FROM kv WHERE k >= ?1 AND k < ?2 ORDER BY k LIMIT ?3") {}

  void put(std::string_view key, std::string_view value) override {
    put_.bind(1, key).bind(2, value).step();
    put_.reset();
  }
  bool get(std::string_view key, std::string& out) override {
    const bool found = get_.bind(1, key).step();
    if (found) out.assign(get_.column(0));
    get_.reset();
    return found;
  }
  size_t scan_prefix(std::string_view prefix, size_t limit) override {
    const std::string end = prefix_end(prefix);
    if (end.empty()) throw BenchError("sqlite scan: prefix without an end");
    scan_.bind(1, prefix).bind(2, std::string_view(end)).bind(3, static_cast<int64_t>(limit));
    size_t n = 0;
    std::string key, value;
    while (scan_.step()) {
      key.assign(scan_.column(0));
      value.assign(scan_.column(1));
      ++n;
    }
    scan_.reset();
    return n;
  }
  void flush() override {
    check(sqlite3_wal_checkpoint_v2(conn_.get(), nullptr, SQLITE_CHECKPOINT_FULL, nullptr, nullptr), conn_.get(),
          "checkpoint");
  }

 private:
  Connection conn_;
  Statement put_, get_, scan_;
};

// The engine keeps one connection open for its lifetime, so that the
// database and its log stay open between sessions, as in a program.
class SqliteEngine final : public Engine {
 public:
  std::string name() const override { return "sqlite"; }
  std::string version() const override { return sqlite3_libversion(); }
  void open(const std::filesystem::path& dir, Writes writes) override {
    std::filesystem::create_directories(dir);
    file_ = dir / "kv.sqlite";
    writes_ = writes;
    keeper_.emplace(file_, writes);
  }
  void close() override { keeper_.reset(); }
  std::unique_ptr<Session> session() override { return std::make_unique<SqliteSession>(file_, writes_); }

 private:
  std::filesystem::path file_;
  Writes writes_ = Writes::Buffered;
  std::optional<Connection> keeper_;
};

}  // namespace

std::unique_ptr<Engine> make_sqlite() { return std::make_unique<SqliteEngine>(); }

}  // namespace vbench
