// One machine of the WebDAV tests: a store of its own with a root group,
// settings pointing at a WebDAV server, and a small library built through
// raw records (one file per snippet, all in the root group).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "db/backup.hpp"
#include "db/database.hpp"
#include "db/library_reads.hpp"
#include "fakes/vellum/memory_store.hpp"
#include "platform/data_protection.hpp"
#include "records/kit.hpp"
#include "records/library.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::sync::testing {

class Machine {
 public:
  Machine(const std::string& machine_id, const std::string& url, const std::string& user = "alice",
          const std::string& password = "secret")
      : secrets_(std::make_shared<platform::DataProtection>(dir_.path() / "secret.key")),
        db_(std::make_shared<db::Database>(vellum::memory::open(), secrets_)) {
    if (!db::create_root_group(*db_)) throw std::runtime_error("no root group");
    records::Config config = db_->get_config().value();
    config.machine_id = machine_id;
    config.webdav_enabled = true;
    config.webdav_url = url;
    config.webdav_username = user;
    config.webdav_password = password;
    save(config);
  }

  db::Database& db() { return *db_; }
  // Where this machine's restores keep their restore points.
  std::filesystem::path points() const { return dir_.path() / "data" / "backups"; }

  records::Config config() { return db_->get_config().value(); }
  void save(const records::Config& config) {
    if (!db_->save_config(config)) throw std::runtime_error("settings not saved");
  }

  // Adds (or rewrites) snippet `name` with one file of `content`.
  void put_snippet(const std::string& name, const std::string& content) {
    const std::string root_key = db::keys::root_group(db_->get_user_id());
    records::File f;
    f.key = "file_id_" + name;
    f.super_key = "snippet_id_" + name;
    f.filename = name + ".txt";
    f.content = content;
    f.env = "plain";
    f.abbr = ";" + name;
    f.valid = records::kFileLive;
    records::Snippet s;
    s.key = f.super_key;
    s.super_key = root_key;
    s.description = name;
    s.files = {f.key};
    s.created_at = s.updated_at = "2024-01-01T00:00:00+00:00";
    put(f.key, records::write_json(f));
    put(s.key, records::write_json(s));
    records::Group root = db_->get_group(root_key).value().value();
    if (std::find(root.children.begin(), root.children.end(), s.key) == root.children.end()) {
      root.children.push_back(s.key);
      put(root.key, records::write_json(root));
    }
  }

  // The library as a restore brings it back (the export without the
  // settings and the time).
  std::string library() { return db_->export_backup_with_content().value().content; }

 private:
  void put(const std::string& key, const std::string& value) {
    if (!db_->put_raw(key, value)) throw std::runtime_error("not stored: " + key);
  }

  vellum::testing::TempDir dir_;
  std::shared_ptr<platform::DataProtection> secrets_;
  std::shared_ptr<db::Database> db_;
};

}  // namespace mq::sync::testing
