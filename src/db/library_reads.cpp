#include "db/library_reads.hpp"

namespace mq::db {

DbResult<std::optional<records::Group>> Database::get_group(std::string_view key) const {
  return read_record<records::Group>(*this, key);
}

DbResult<std::optional<records::File>> Database::get_file(std::string_view key) const {
  return read_record<records::File>(*this, key);
}

DbResult<std::optional<records::Snippet>> Database::get_snippet_raw(std::string_view key) const {
  return read_record<records::Snippet>(*this, key);
}

DbResult<std::optional<records::Snippet>> Database::get_snippet(std::string_view key) const {
  MQ_TRY(auto snippet, get_snippet_raw(key));
  if (snippet) snippet->files = retain_valid_files(*this, snippet->files);
  return snippet;
}

DbResult<std::optional<records::Group>> get_root_group(const Database& db) {
  return db.get_group(keys::root_group(db.get_user_id()));
}

records::Group new_root_group(std::string_view user_id) {
  records::Group root;
  root.key = keys::root_group(user_id);
  root.super_key = "";
  root.title = "Snippets";
  root.is_leaf = false;
  root.expand_in = records::ExpandIn{"*", {}};
  root.sync_enabled = true;
  return root;
}

DbResult<std::string> create_root_group(Database& db) {
  const records::Group root = new_root_group(db.get_user_id());
  MQ_TRY(auto existing, db.get_raw(root.key));
  if (existing) return root.key;
  auto written = db.store().insert(root.key, records::write_json(root));
  if (!written) return base::unexpected(DbError(std::move(written).error()));
  return root.key;
}

std::vector<std::string> retain_valid_files(const Database& db, std::span<const std::string> file_keys) {
  std::vector<std::string> kept;
  for (const std::string& key : file_keys) {
    auto file = db.get_file(key);
    if (file && *file && (*file)->valid == records::kFileLive) kept.push_back(key);
  }
  return kept;
}

}  // namespace mq::db
