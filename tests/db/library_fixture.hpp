// A small snippet library to run library operations on: a handle over a
// store of kind Store wrapped in a FaultyBackend (so any test can inject
// failures and count flushes), the current account's root group, and a
// builder that stores groups, snippets and files with consistent links
// under readable keys ("group_id_A", "snippet_id_s", "file_id_f").
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/library_reads.hpp"
#include "db/support.hpp"
#include "records/kit.hpp"
#include "records/library.hpp"

namespace mq::db::testing {

// The root that tests build under. The constructor creates the root for the handle's initial user
// id, so this key has to match that id.
inline const std::string kRoot = keys::root_group("local");
// A constant time keeps built snippets equal from run to run.
inline const std::string kFixedTime = "2024-01-01T00:00:00+00:00";

// Change notices (store flushes) and trigger-list rebuilds.
struct Notices {
  int marks = 0;
  std::uint64_t rebuilds = 0;
  friend bool operator==(const Notices&, const Notices&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Notices& n) {
    return os << "{marks " << n.marks << ", rebuilds " << n.rebuilds << "}";
  }
};

// GoogleTest makes a new fixture object for each test, so every test gets its own directory, store
// and handle, holding just the root group at the start.
template <class Store>
class LibraryTest : public ::testing::Test {
 protected:
  LibraryTest()
      : faults(std::make_shared<FaultyBackend>(Store::open(dir.path()))),
        secrets(std::make_shared<platform::DataProtection>(dir.path() / "config" / "secret.key")),
        db(std::make_shared<Database>(vellum::Db(faults), secrets)) {
    // EXPECT and not ASSERT, because a fatal assertion returns from the function, which a
    // constructor does not allow.
    EXPECT_TRUE(create_root_group(*db).has_value());
  }

  // ------------------------------------------------------------ building
  std::string add_group(const std::string& parent, const std::string& name, const std::string& prefix = "") {
    records::Group g;
    g.key = "group_id_" + name;
    g.super_key = parent;
    g.title = name;
    g.prefix = prefix;
    g.expand_in = {"*", {}};
    // Stored as a raw write, so building a tree causes neither a change notice nor a rebuild. A
    // name that was used before overwrites the earlier record, since the key is derived from it.
    put_record(g);
    // Keeps both sides of the link in step: the child names its parent, and the parent lists the
    // child last.
    link_child(parent, g.key);
    return g.key;
  }

  std::string add_snippet(const std::string& group_key, const std::string& name,
                          std::int32_t flag = records::kSnippetSynced, std::optional<std::string> gid = {}) {
    records::Snippet s;
    s.key = "snippet_id_" + name;
    s.super_key = group_key;
    s.description = name;
    s.created_at = s.updated_at = kFixedTime;
    s.flag = flag;
    s.gid = std::move(gid);
    put_record(s);
    link_child(group_key, s.key);
    return s.key;
  }

  std::string add_file(const std::string& snippet_key, const std::string& name, const std::string& abbr = "",
                       std::int32_t valid = records::kFileLive) {
    records::File f;
    f.key = "file_id_" + name;
    f.super_key = snippet_key;
    f.filename = name + ".txt";
    f.content = "content of " + name;
    f.env = "plain";
    f.abbr = abbr;
    f.valid = valid;
    put_record(f);
    // Without a stored snippet the file is written but listed nowhere, which gives a test an
    // orphan.
    if (auto s = stored<records::Snippet>(snippet_key)) {
      s->files.push_back(f.key);
      put_record(*s);
    }
    return f.key;
  }

  // Makes the settings name `account_type`; the handle's user id stays.
  void set_settings_account(const std::string& account_type) {
    auto config = db->get_config();
    // A failure here returns from this helper only; the calling test runs on with the old
    // settings.
    ASSERT_TRUE(config.has_value());
    config->account_type = account_type;
    ASSERT_TRUE(db->save_config(*config).has_value());
  }

  template <class R>
  void put_record(const R& record) {
    // The key comes from the record itself. To store a record under a different key, call put_raw
    // directly.
    ASSERT_TRUE(db->put_raw(record.key, records::write_json(record)).has_value());
  }

  // ------------------------------------------------------------ reading back
  template <class R>
  std::optional<R> stored(const std::string& key) {
    auto text = db->get_raw(key);
    EXPECT_TRUE(text.has_value());
    // An absent key gives an empty optional without a test failure, whereas a failed read or a
    // record that does not parse is reported.
    if (!text || !*text) return std::nullopt;
    auto record = records::read_json<R>(**text);
    EXPECT_TRUE(record.has_value()) << key;
    return record ? std::optional<R>(*record) : std::nullopt;
  }
  // value() throws when there is no record, which ends the test. Where absence is a valid outcome,
  // use exists or stored.
  records::Group group(const std::string& key) { return stored<records::Group>(key).value(); }
  records::Snippet snippet(const std::string& key) { return stored<records::Snippet>(key).value(); }
  records::File file(const std::string& key) { return stored<records::File>(key).value(); }
  bool exists(const std::string& key) { return db->get_raw(key).value().has_value(); }
  std::vector<std::string> children(const std::string& key) { return group(key).children; }

  // Every key and value of the store.
  std::map<std::string, std::string> dump() {
    std::map<std::string, std::string> all;
    vellum::Iter it = db->store().scan_prefix("");
    while (auto step = it.next().value()) all.emplace(step->first.as_string_view(), step->second.as_string_view());
    return all;
  }

  // Flushes are counted at the backend, so those of another handle over the same store are
  // included; rebuilds are counted for this handle only.
  Notices notices() const { return {faults->flushes.load(), db->triggers_published()}; }
  Notices notices_since(const Notices& before) const {
    const Notices now = notices();
    return {now.marks - before.marks, now.rebuilds - before.rebuilds};
  }

  // Declaration order matters: dir is needed to build the store, and faults and secrets to build
  // db. Destruction runs the other way, so the directory goes last.
  vellum::testing::TempDir dir;
  std::shared_ptr<FaultyBackend> faults;
  std::shared_ptr<platform::DataProtection> secrets;
  std::shared_ptr<Database> db;

 private:
  // Reads, appends and writes back without looking for duplicates. If the parent is missing, it
  // does nothing, so the child stays unlinked.
  void link_child(const std::string& parent, const std::string& key) {
    auto g = stored<records::Group>(parent);
    if (!g) return;
    g->children.push_back(key);
    put_record(*g);
  }
};

}  // namespace mq::db::testing
