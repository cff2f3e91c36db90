// The peer: SQLite (Debian's library, public API) in WAL mode with
// synchronous=FULL, so that every insert commit is durable like ours. Items
// are rows (rowid, id, created, grp, favorite, json) with indexes on created
// and on (grp, favorite); the searchable text (the search text of a text
// item, the note) sits in an FTS5 table with the trigram tokenizer under the
// same rowid. A search term of three characters or more is a trigram MATCH
// phrase; a shorter one is a LIKE '%term%' on the FTS column, which SQLite
// answers by scanning. Results are read back as JSON and parsed, as ours.
#include <fmt/format.h>
#include <sqlite3.h>

#include "clipboard/clipboard_item.hpp"
#include "history.hpp"
#include "records/kit.hpp"

namespace cbench {
namespace {

using mq::records::ClipboardItem;

class Sqlite : public History {
 public:
  // Expects a folder without an earlier history.db, since the CREATE statements fail on existing
  // tables. The two insert statements come last because preparing them needs the tables.
  explicit Sqlite(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    check(sqlite3_open((folder / "history.db").c_str(), &db_), "open");
    exec("PRAGMA journal_mode=WAL");
    // A negative size is in KiB, a positive one would be in pages.
    exec("PRAGMA cache_size=-262144");  // 256 MiB
    exec("CREATE TABLE items(rowid INTEGER PRIMARY KEY, id TEXT UNIQUE, created INTEGER, grp INTEGER,"
         " favorite INTEGER, json TEXT)");
    exec("CREATE VIRTUAL TABLE search USING fts5(text, tokenize='trigram')");
    insert_row_ = std::make_unique<Statement>(
        *this, "INSERT INTO items(id, created, grp, favorite, json) VALUES (?, ?, ?, ?, ?)");
    insert_text_ = std::make_unique<Statement>(*this, "INSERT INTO search(rowid, text) VALUES (?, ?)");
  }
  ~Sqlite() override {
    // Both statements must be finalised before the close: sqlite3_close refuses with SQLITE_BUSY
    // while any is left, and the members themselves would be destroyed only after this body.
    insert_row_.reset();
    insert_text_.reset();
    sqlite3_close(db_);
  }

  std::string_view name() const override { return "sqlite_fts5"; }

  void load(const std::vector<ClipboardItem>& items) override {
    exec("PRAGMA synchronous=OFF");
    exec("BEGIN");
    for (const ClipboardItem& item : items) add(item);
    exec("COMMIT");
    // Building the indexes after the rows saves updating them on each insert.
    exec("CREATE INDEX items_created ON items(created)");
    exec("CREATE INDEX items_filter ON items(grp, favorite)");
    // FULL must be back before the checkpoint, so that the checkpoint syncs the loaded data to
    // disk; later inserts also rely on it.
    exec("PRAGMA synchronous=FULL");
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }

  std::vector<ClipboardItem> search(std::string_view query, std::uint64_t limit) override {
    Query q = where(query, "");
    // A query of nothing but spaces finds nothing, rather than everything.
    if (!q.matches) return {};
    return items(fmt::format("SELECT items.json FROM search JOIN items ON items.rowid = search.rowid WHERE {}"
                             " ORDER BY items.created DESC LIMIT {}",
                             q.sql, limit),
                 q.params);
  }

  std::vector<ClipboardItem> page(std::uint64_t limit, std::uint64_t offset) override {
    return items(fmt::format("SELECT json FROM items ORDER BY created DESC LIMIT {} OFFSET {}", limit, offset), {});
  }

  std::uint64_t count(std::optional<mq::records::ClipboardGroup> group, bool favorites,
                      std::string_view query) override {
    // An always-true start lets each condition be appended with AND.
    std::string filter = "1";
    if (group) filter += fmt::format(" AND grp = {}", static_cast<int>(*group));
    if (favorites) filter += " AND favorite = 1";
    if (query.empty()) return number(fmt::format("SELECT count(*) FROM items WHERE {}", filter), {});
    Query q = where(query, filter);
    if (!q.matches) return 0;
    // The limit sits in the inner query, where it stops the search at 10,000 matches; on the outer
    // one it would only limit the single row of the count.
    return number(fmt::format("SELECT count(*) FROM (SELECT 1 FROM search JOIN items ON items.rowid = search.rowid"
                              " WHERE {} LIMIT 10000)",
                              q.sql),
                  q.params);
  }

  void insert(const ClipboardItem& item) override {
    // One transaction covers both rows, so the item and its searchable text commit together with a
    // single commit.
    exec("BEGIN");
    add(item);
    exec("COMMIT");
  }

 private:
  // Owns one prepared statement and finalises it on destruction. It keeps the owner for its
  // connection and error reports, so it must not outlive it.
  class Statement {
   public:
    Statement(Sqlite& owner, const std::string& sql) : owner_(owner) {
      owner.check(sqlite3_prepare_v2(owner.db_, sql.c_str(), -1, &stmt_, nullptr), sql);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& text(int i, std::string_view s) {
      // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text, so callers may pass
      // temporaries that are gone by the time of step().
      owner_.check(sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT), "bind");
      return *this;
    }
    Statement& integer(int i, std::int64_t n) {
      owner_.check(sqlite3_bind_int64(stmt_, i, n), "bind");
      return *this;
    }
    bool step() {
      const int rc = sqlite3_step(stmt_);
      // A row and the end of the results are both normal, but neither equals SQLITE_OK, which
      // check() insists on.
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) owner_.check(rc, "step");
      return rc == SQLITE_ROW;
    }
    std::string_view column(int i) {
      // The text is fetched before its length, so the byte count is that of the UTF-8 form. The
      // view holds only until the next step, reset or finalise.
      const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
      return {data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))};
    }
    std::int64_t column_integer(int i) { return sqlite3_column_int64(stmt_, i); }
    void reset() { sqlite3_reset(stmt_); }

   private:
    Sqlite& owner_;
    sqlite3_stmt* stmt_ = nullptr;
  };

  // The WHERE clause of a search: one MATCH for the long terms, one LIKE per
  // short one, after `filter` when it is not empty.
  struct Query {
    std::string sql;
    // In the order of the question marks in `sql`.
    std::vector<std::string> params;
    bool matches = true;
  };
  // For "zarim 文" and no filter the result is "1 AND search.text LIKE ? ESCAPE '\' AND search
  // MATCH ?", with the parameters %文% and "zarim" in double quotes.
  static Query where(std::string_view query, std::string_view filter) {
    Query q;
    q.sql = filter.empty() ? "1" : std::string(filter);
    std::string match;
    std::size_t start = 0;
    while (start < query.size()) {
      std::size_t end = query.find(' ', start);
      if (end == std::string_view::npos) end = query.size();
      const std::string_view term = query.substr(start, end - start);
      start = end + 1;
      if (term.empty()) continue;
      std::size_t chars = 0;
      // Counts characters by skipping UTF-8 continuation bytes: "中文" is six bytes but two
      // characters, too short for a trigram, and so goes to LIKE.
      for (char c : term) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      if (chars >= 3) {
        std::string quoted = "\"";
        // Inside a quoted phrase FTS5 reads no operators; an embedded quote is doubled, so a"bc
        // becomes "a""bc".
        for (char c : term) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        match += (match.empty() ? "" : " AND ") + quoted + "\"";
      } else {
        std::string pattern = "%";
        for (char c : term) {
          // Escaping makes wildcards literal: the term 5% becomes the pattern %5\%%.
          if (c == '%' || c == '_' || c == '\\') pattern += '\\';
          pattern += c;
        }
        q.sql += " AND search.text LIKE ? ESCAPE '\\'";
        q.params.push_back(pattern + "%");
      }
    }
    // Added after the loop because the long terms share one MATCH expression; its parameter comes
    // last, like its question mark.
    if (!match.empty()) {
      q.sql += " AND search MATCH ?";
      q.params.push_back(match);
    }
    q.matches = !q.params.empty();
    return q;
  }

  std::vector<ClipboardItem> items(const std::string& sql, const std::vector<std::string>& params) {
    Statement s(*this, sql);
    for (std::size_t i = 0; i < params.size(); ++i) s.text(static_cast<int>(i + 1), params[i]);
    std::vector<ClipboardItem> out;
    while (s.step()) {
      auto item = mq::records::read_json<ClipboardItem>(s.column(0));
      if (!item) throw BenchError("stored item: " + item.error().to_string());
      out.push_back(std::move(item).value());
    }
    return out;
  }

  std::uint64_t number(const std::string& sql, const std::vector<std::string>& params) {
    Statement s(*this, sql);
    for (std::size_t i = 0; i < params.size(); ++i) s.text(static_cast<int>(i + 1), params[i]);
    // A count(*) yields one row even when nothing matches, so a missing row is an error.
    if (!s.step()) throw BenchError("no count: " + sql);
    return static_cast<std::uint64_t>(s.column_integer(0));
  }

  // Writes the item's row and its search text. Callers open the transaction; without one, each of
  // the two inserts would commit by itself.
  void add(const ClipboardItem& item) {
    ClipboardItem stored = item;
    stored.hash = mq::db::content_hash(item.value);
    insert_row_->text(1, stored.id)
        .integer(2, stored.create_time.seconds * 1'000'000'000 + stored.create_time.nanos)
        .integer(3, static_cast<int>(stored.group))
        .integer(4, stored.favorite)
        .text(5, mq::records::write_json(stored));
    insert_row_->step();
    insert_row_->reset();
    std::string text(mq::db::indexed_text(stored));
    // The newline keeps the last word of the text from running into the note.
    if (stored.note) text += "\n" + *stored.note;
    // The rowid must be read before the next insert replaces it; sharing it is what lets searches
    // join the two tables.
    insert_text_->integer(1, sqlite3_last_insert_rowid(db_)).text(2, text);
    insert_text_->step();
    insert_text_->reset();
  }

  void exec(const char* sql) { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), sql); }
  void check(int rc, std::string_view what) {
    // The message is the connection's most recent error, so it has to be read before another call
    // on it.
    if (rc != SQLITE_OK) throw BenchError(fmt::format("sqlite {}: {}", what, sqlite3_errmsg(db_)));
  }

  sqlite3* db_ = nullptr;
  std::unique_ptr<Statement> insert_row_, insert_text_;
};

}  // namespace

std::unique_ptr<History> open_sqlite(const std::filesystem::path& folder) { return std::make_unique<Sqlite>(folder); }

}  // namespace cbench
