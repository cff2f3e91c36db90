#include "db/backup.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "db/groups.hpp"
#include "db/library_writes.hpp"
#include "db/tree_walk.hpp"
#include "records/kit.hpp"

namespace mq::db {
namespace {

constexpr std::string_view kVersion = "1.0";
constexpr std::string_view kSecretMembers[] = {"githubToken", "giteeToken", "webdavPassword"};

// The records of a document, read and checked, ready to be written.
struct BackupRecords {
  std::optional<records::Group> root_group;
  std::vector<records::Group> groups;
  std::vector<records::Snippet> snippets;
  std::vector<records::File> files;
};

DbError refused(std::string_view what, std::string_view key, std::string_view prefix) {
  return DbError::invalid_operation(
      fmt::format("Backup refused: {} key \"{}\" does not begin with \"{}\"", what, key, prefix));
}

template <class R>
DbResult<R> read_member_record(const records::Value& value, std::string_view where) {
  auto record = records::from_value<R>(value);
  if (!record) {
    return base::unexpected(DbError(records::JsonError(fmt::format("{}: {}", where, record.error().to_string()))));
  }
  return std::move(record).value();
}

// Reads the array `member` of the document (nothing when it is missing or not
// an array) as records of type R whose keys must begin with `prefix`. Groups
// under a root key are left out.
template <class R>
DbResult<std::vector<R>> read_list(const records::Value& document, std::string_view member, std::string_view what,
                                   std::string_view prefix) {
  std::vector<R> out;
  const auto found = document.find(std::string(member));
  if (found == document.end() || !found->is_array()) return out;
  std::size_t index = 0;
  for (const records::Value& element : *found) {
    MQ_TRY(R record, read_member_record<R>(element, fmt::format("{}[{}]", member, index++)));
    if constexpr (std::is_same_v<R, records::Group>) {
      if (is_root_key(record.key)) continue;
    }
    if (!record.key.starts_with(prefix)) return base::unexpected(refused(what, record.key, prefix));
    out.push_back(std::move(record));
  }
  return out;
}

DbResult<BackupRecords> read_backup(const records::Value& document) {
  if (!document.is_object()) {
    return base::unexpected(
        DbError(records::JsonError(records::invalid_type_text(records::describe(document), "a map"))));
  }
  BackupRecords out;
  const auto root = document.find("root_group");
  if (root != document.end() && !root->is_null()) {
    MQ_TRY(out.root_group, read_member_record<records::Group>(*root, "root_group"));
    if (!is_root_key(out.root_group->key)) {
      return base::unexpected(refused("root group", out.root_group->key, keys::kRootGroupPrefix));
    }
  }
  MQ_TRY(out.groups, read_list<records::Group>(document, "groups", "group", keys::kGroupPrefix));
  MQ_TRY(out.snippets, read_list<records::Snippet>(document, "snippets", "snippet", keys::kSnippetPrefix));
  MQ_TRY(out.files, read_list<records::File>(document, "files", "file", keys::kFilePrefix));
  return out;
}

template <class R>
records::Value list_value(const std::vector<R>& list) {
  records::Value out = records::Value::array();
  for (const R& record : list) out.push_back(records::to_value(record));
  return out;
}

}  // namespace

DbResult<void> Database::collect_tree(std::string_view group_key, std::vector<records::Group>& groups,
                                      std::vector<records::Snippet>& snippets,
                                      std::vector<records::File>& files) const {
  MQ_TRY(auto start, find_group(group_key));
  if (!start) return {};
  bool at_start = true;
  GroupVisitor visitor;
  visitor.on_group = [&](const std::shared_ptr<const records::Group>& group) -> DbResult<WalkStep> {
    if (!at_start) groups.push_back(*group);
    at_start = false;
    return WalkStep::Continue;
  };
  visitor.on_child = [&](const records::Group&, const std::string& key) -> DbResult<WalkStep> {
    if (!is_snippet_key(key)) return WalkStep::Continue;
    MQ_TRY(auto snippet, get_snippet(key));
    if (!snippet) return WalkStep::Continue;
    for (const std::string& file_key : snippet->files) {
      MQ_TRY(auto file, get_file(file_key));
      if (file) files.push_back(std::move(*file));
    }
    snippets.push_back(std::move(*snippet));
    return WalkStep::Continue;
  };
  return walk_group_tree(*this, std::move(start), visitor);
}

DbResult<std::string> Database::export_backup() {
  const std::string root_key = keys::root_group(get_user_id());
  MQ_TRY(auto root, get_group(root_key));
  MQ_TRY(auto config, get_config());
  std::vector<records::Group> groups;
  std::vector<records::Snippet> snippets;
  std::vector<records::File> files;
  if (root) MQ_TRY_VOID(collect_tree(root_key, groups, snippets, files));

  records::Value config_value = records::to_value(config);
  for (std::string_view secret : kSecretMembers) config_value[std::string(secret)] = nullptr;

  records::Value document = records::Value::object();
  document["account_type"] = config.account_type;
  document["config"] = std::move(config_value);
  document["files"] = list_value(files);
  document["groups"] = list_value(groups);
  document["root_group"] = root ? records::to_value(*root) : records::Value(nullptr);
  document["snippets"] = list_value(snippets);
  document["timestamp"] = now_text();
  document["version"] = std::string(kVersion);
  return records::write_pretty_json(document);
}

DbResult<void> Database::import_backup(std::string_view document) {
  auto parsed = records::read_json<records::Value>(document);
  if (!parsed) return base::unexpected(DbError(std::move(parsed).error()));
  // Everything is read and checked before the library is wiped, so a bad
  // document costs nothing.
  MQ_TRY(BackupRecords backup, read_backup(*parsed));

  MQ_TRY_VOID(delete_all_data(*this));
  if (backup.root_group) MQ_TRY_VOID(write_record(*this, *backup.root_group));
  for (const records::Group& group : backup.groups) MQ_TRY_VOID(write_record(*this, group));
  for (const records::Snippet& snippet : backup.snippets) MQ_TRY_VOID(write_record(*this, snippet));
  for (const records::File& file : backup.files) MQ_TRY_VOID(write_record(*this, file));
  return announce_change(*this, Rebuild::Triggers);
}

}  // namespace mq::db
