// One machine of the cloud sync tests: a store of its own (in memory) signed
// in to a gist account of the fake, and the library operations a user
// makes, through the store layer's own writes.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/library_reads.hpp"
#include "fakes/vellum/memory_store.hpp"
#include "platform/data_protection.hpp"
#include "records/kit.hpp"
#include "records/library.hpp"
#include "support/gist_fake.hpp"
#include "sync/gist_api.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::sync::testing {

class Machine {
 public:
  // Signed in as `account` ("github" or "gitee") with `token`; the handle's
  // user id and root group follow the account.
  Machine(const std::string& account, std::optional<std::string> token)
      : secrets_(std::make_shared<platform::DataProtection>(dir_.path() / "config" / "secret.key")),
        db_(std::make_shared<db::Database>(vellum::memory::open(), secrets_)) {
    sign_in(account, std::move(token));
  }

  void sign_in(const std::string& account, std::optional<std::string> token) {
    auto config = db_->get_config().value();
    config.account_type = account;
    config.github_token = account == "github" ? token : std::nullopt;
    config.gitee_token = account == "gitee" ? token : std::nullopt;
    ASSERT_TRUE(db_->save_config(config).has_value());
    db_->set_user_id(account);
    if (!db::get_root_group(*db_).value()) {
      ASSERT_TRUE(db::create_root_group(*db_).has_value());
    }
  }

  db::Database& db() { return *db_; }
  // A share of the store, for what keeps a DbState (the automatic sync).
  std::shared_ptr<db::Database> handle() { return db_; }
  std::string root() { return db::keys::root_group(db_->get_user_id()); }

  std::string add_group(const std::string& parent, const std::string& title) {
    return db_->create_group(title, parent).value().key;
  }

  // A snippet with files {name: content}; env "plain", abbr ";" + name.
  std::string add_snippet(const std::string& group, const std::string& description,
                          const std::map<std::string, std::string>& files) {
    records::RawSnippet raw;
    raw.description = description;
    for (const auto& [name, content] : files) {
      raw.files.push_back(records::RawFile{.filename = name, .type = std::nullopt, .language = std::nullopt,
                                           .size = std::nullopt, .content = content, .env = "plain",
                                           .abbr = ";" + name, .abbr_match = std::nullopt});
    }
    return db_->create_snippet(records::write_json(raw), group).value().key;
  }

  records::Snippet snippet(const std::string& key) { return db_->get_snippet_raw(key).value().value(); }

  // The snippet's live files by name.
  std::map<std::string, records::File> files(const std::string& key) {
    std::map<std::string, records::File> out;
    std::vector<records::File> live = db_->get_files_by_keys(snippet(key).files).value();
    for (records::File& f : live) out.emplace(f.filename, f);
    return out;
  }
  std::map<std::string, std::string> contents(const std::string& key) {
    std::map<std::string, std::string> out;
    for (auto& [name, f] : files(key)) out.emplace(name, f.content);
    return out;
  }

  std::optional<records::File> file_named(const std::string& snippet_key, const std::string& name) {
    auto all = files(snippet_key);
    auto found = all.find(name);
    return found == all.end() ? std::nullopt : std::optional(found->second);
  }

  void edit_content(const std::string& snippet_key, const std::string& name, const std::string& content) {
    records::File f = file_named(snippet_key, name).value();
    f.content = content;
    ASSERT_TRUE(db_->update_file(f.key, f).has_value());
  }
  void rename(const std::string& snippet_key, const std::string& name, const std::string& new_name) {
    records::File f = file_named(snippet_key, name).value();
    f.filename = new_name;
    ASSERT_TRUE(db_->update_file(f.key, f).has_value());
  }
  void add_file(const std::string& snippet_key, const std::string& name, const std::string& content) {
    records::FileInput input;
    input.filename = name;
    input.content = content;
    input.env = "plain";
    ASSERT_TRUE(db_->create_file(snippet_key, input).has_value());
  }
  void delete_file(const std::string& snippet_key, const std::string& name) {
    ASSERT_TRUE(db_->delete_file_from_snippet(snippet_key, file_named(snippet_key, name).value().key).has_value());
  }

  // Every snippet of the store.
  std::vector<records::Snippet> snippets() { return db_->get_all_snippets_raw().value(); }
  std::optional<records::Snippet> snippet_with_gid(const std::string& gid) {
    std::vector<records::Snippet> all = snippets();
    for (records::Snippet& s : all) {
      if (s.gid == gid) return s;
    }
    return std::nullopt;
  }
  // The titles from the root down to the snippet's group, joined by "/".
  std::string path_of(const std::string& snippet_key) {
    std::vector<std::string> titles;
    std::string key = snippet(snippet_key).super_key;
    while (!key.empty() && !key.starts_with(db::keys::kRootGroupPrefix)) {
      records::Group g = db_->get_group(key).value().value();
      titles.insert(titles.begin(), g.title);
      key = g.super_key;
    }
    std::string out;
    for (const std::string& t : titles) out += (out.empty() ? "" : "/") + t;
    return out;
  }

 private:
  vellum::testing::TempDir dir_;
  std::shared_ptr<platform::DataProtection> secrets_;
  std::shared_ptr<db::Database> db_;
};

inline Endpoints endpoints_of(const mq::testing::GistFake& fake) {
  return Endpoints{fake.github_base(), fake.gitee_base()};
}

}  // namespace mq::sync::testing
