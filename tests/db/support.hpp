// Test support for the store layer: the stores every typed suite runs on, a
// store wrapper that fails on demand, and a fixture that opens a handle.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "db/database.hpp"
#include "platform/data_protection.hpp"
#include "records/kit.hpp"
#include "records/library.hpp"
#include "fakes/vellum/memory_store.hpp"
#include "vellum/temp_dir.hpp"
#include "vellum/vellum.hpp"

namespace mq::db::testing {

// Store factories for the typed suites. Each opens a fresh, empty store; a
// folder store lives in the given folder.
struct MemoryStore {
  static vellum::Db open(const std::filesystem::path&) { return vellum::memory::open(); }
};
struct FolderStore {
  static vellum::Db open(const std::filesystem::path& folder) {
    auto db = vellum::Db::open(folder / "store");
    if (!db) throw std::runtime_error(db.error().to_string());
    return std::move(db).value();
  }
};
using Stores = ::testing::Types<MemoryStore, FolderStore>;

inline vellum::StoreError injected_error() { return vellum::StoreError::io(vellum::IoError::from_errno(EIO)); }
// The display text of a DbError carrying injected_error().
inline const std::string kInjectedText = "Database error: IO error: Input/output error (os error 5)";

// A store that passes every call on to an inner store unless told to fail:
// each switch makes the matching operation return injected_error().
class FaultyBackend : public vellum::Tree::Backend {
 public:
  explicit FaultyBackend(vellum::Db inner) : inner_(std::move(inner)) {}

  std::atomic<bool> fail_get{false}, fail_insert{false}, fail_remove{false}, fail_flush{false};
  // The failures are Corruption, as damage on disk gives, instead of
  // injected_error().
  std::atomic<bool> as_damage{false};
  // Inserts fail once this many inserts have succeeded.
  std::atomic<long> inserts_before_failure{-1};
  // Scan steps fail once this many steps (of all scans) have succeeded.
  std::atomic<long> scan_steps_before_failure{-1};
  std::atomic<int> flushes{0};
  // Called by a scan step that succeeds, after the inner store has read the
  // entry and before the scan's caller gets it (with none at the end): a
  // test writes there to land between a scan's read and its use. Set it
  // before the scan starts.
  std::function<void(const std::optional<vellum::KeyValue>&)> on_scan_step;

  vellum::StoreResult<std::optional<vellum::IVec>> insert(vellum::Bytes key, vellum::IVec value) override {
    if (fail_insert) return vellum::store_err(failure());
    if (inserts_before_failure.fetch_sub(1) == 0) {
      inserts_before_failure = 0;
      return vellum::store_err(failure());
    }
    return inner_.insert(key, value.as_slice());
  }
  vellum::StoreResult<std::optional<vellum::IVec>> get(vellum::Bytes key) override {
    if (fail_get) return vellum::store_err(failure());
    return inner_.get(key);
  }
  vellum::StoreResult<std::optional<vellum::IVec>> remove(vellum::Bytes key) override {
    if (fail_remove) return vellum::store_err(failure());
    return inner_.remove(key);
  }
  vellum::Iter scan_prefix(vellum::Bytes prefix, std::shared_ptr<Backend> self) override {
    return vellum::Iter(std::make_unique<Source>(inner_.scan_prefix(prefix),
                                                 std::static_pointer_cast<FaultyBackend>(std::move(self))));
  }
  vellum::StoreResult<uint64_t> flush() override {
    if (fail_flush) return vellum::store_err(failure());
    ++flushes;
    return inner_.flush();
  }

  vellum::StoreError failure() const {
    return as_damage ? vellum::StoreError::corruption() : injected_error();
  }

 private:
  class Source : public vellum::Iter::Source {
   public:
    Source(vellum::Iter inner, std::shared_ptr<FaultyBackend> owner) : inner_(std::move(inner)), owner_(owner) {}
    vellum::StoreResult<std::optional<vellum::KeyValue>> next() override {
      if (owner_->scan_steps_before_failure.fetch_sub(1) == 0) {
        owner_->scan_steps_before_failure = 0;
        return vellum::store_err(owner_->failure());
      }
      auto step = inner_.next();
      if (step && owner_->on_scan_step) owner_->on_scan_step(*step);
      return step;
    }

   private:
    vellum::Iter inner_;
    std::shared_ptr<FaultyBackend> owner_;
  };

  vellum::Db inner_;
};

// Records for library fixtures, with the members the tests care about.
inline records::Group group(std::string key, std::string title, std::vector<std::string> children,
                            std::string prefix = "") {
  records::Group g;
  g.key = std::move(key);
  g.title = std::move(title);
  g.children = std::move(children);
  g.prefix = std::move(prefix);
  g.expand_in = {"*", {}};
  return g;
}
inline records::Snippet snippet(std::string key, std::string description, std::vector<std::string> files,
                                std::int32_t flag = records::kSnippetSynced) {
  records::Snippet s;
  s.key = std::move(key);
  s.description = std::move(description);
  s.files = std::move(files);
  s.created_at = s.updated_at = "2024-01-01T00:00:00+00:00";
  s.flag = flag;
  return s;
}
inline records::File file(std::string key, std::string filename, std::string abbr, std::string content = "text",
                          std::int32_t valid = records::kFileLive) {
  records::File f;
  f.key = std::move(key);
  f.filename = std::move(filename);
  f.abbr = std::move(abbr);
  f.content = std::move(content);
  f.env = "plain";
  f.valid = valid;
  return f;
}

// A handle over a fresh store of kind Store, whose secrets go to a key file
// in a temporary folder (made only when a secret is first protected).
template <class Store>
class DatabaseTest : public ::testing::Test {
 protected:
  DatabaseTest()
      : secrets(std::make_shared<platform::DataProtection>(dir.path() / "config" / "secret.key")),
        db(std::make_shared<Database>(Store::open(dir.path()), secrets)) {}

  // The raw stored text under `key`, or none.
  std::optional<std::string> raw(std::string_view key) {
    auto v = db->get_raw(key);
    EXPECT_TRUE(v.has_value()) << v.error().to_string();
    return v ? *v : std::nullopt;
  }
  void put(std::string_view key, std::string_view value) { ASSERT_TRUE(db->put_raw(key, value).has_value()); }
  // Stores records under their own keys.
  template <class... R>
  void store(const R&... rs) {
    (put(rs.key, records::write_json(rs)), ...);
  }

  vellum::testing::TempDir dir;
  std::shared_ptr<platform::DataProtection> secrets;
  std::shared_ptr<Database> db;
};

// A handle whose store fails on demand (over the in-memory store).
class FaultyDatabaseTest : public ::testing::Test {
 protected:
  FaultyDatabaseTest()
      : faults(std::make_shared<FaultyBackend>(vellum::memory::open())),
        secrets(std::make_shared<platform::DataProtection>(dir.path() / "config" / "secret.key")),
        db(std::make_shared<Database>(vellum::Db(faults), secrets)) {}

  vellum::testing::TempDir dir;
  std::shared_ptr<FaultyBackend> faults;
  std::shared_ptr<platform::DataProtection> secrets;
  std::shared_ptr<Database> db;
};

}  // namespace mq::db::testing
