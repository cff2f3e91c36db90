#include "db/backup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/groups.hpp"
#include "db/library_reads.hpp"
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

// About what one snippet with a file takes in the document, so that the text
// is rarely copied while it grows.
constexpr std::size_t kExportBytesPerSnippet = 1024;

// Writes a record as the generic value writer writes its value: members in
// ascending byte order of their names. (The library's nested records, such
// as a group's expandIn, declare their members in that order already.)
template <class R>
void write_sorted(records::JsonWriter& w, const R& record) {
  static const std::vector<const records::MemberDef*> sorted = [] {
    std::vector<const records::MemberDef*> members;
    for (const records::MemberDef& m : R::json_def().members()) members.push_back(&m);
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->name < b->name; });
    return members;
  }();
  w.begin_object();
  for (const records::MemberDef* m : sorted) {
    const void* target = m->target(&record);
    if (m->omit_when_absent && m->is_absent(target)) continue;
    w.key(m->name);
    m->write(w, target);
  }
  w.end_object();
}

template <class R>
void write_list(records::JsonWriter& w, const std::vector<std::shared_ptr<const R>>& list) {
  w.begin_array();
  for (const auto& record : list) {
    w.element();
    write_sorted(w, *record);
  }
  w.end_array();
}

}  // namespace

DbResult<void> Database::collect_tree(std::string_view group_key, std::vector<SharedGroup>& groups,
                                      std::vector<SharedSnippet>& snippets, std::vector<SharedFile>& files) const {
  MQ_TRY(auto start, find_group(group_key));
  if (!start) return {};
  bool at_start = true;
  GroupVisitor visitor;
  visitor.on_group = [&](const SharedGroup& group) -> DbResult<WalkStep> {
    if (!at_start) groups.push_back(group);
    at_start = false;
    return WalkStep::Continue;
  };
  visitor.on_child = [&](const records::Group&, const std::string& key) -> DbResult<WalkStep> {
    if (!is_snippet_key(key)) return WalkStep::Continue;
    MQ_TRY(auto snippet, find_snippet_raw(key));
    if (!snippet) return WalkStep::Continue;
    std::vector<std::string> live = retain_valid_files(*this, snippet->files);
    for (const std::string& file_key : live) {
      MQ_TRY(auto file, find_file(file_key));
      if (file) files.push_back(std::move(file));
    }
    if (live != snippet->files) {
      auto with_live_files = std::make_shared<records::Snippet>(*snippet);
      with_live_files->files = std::move(live);
      snippet = std::move(with_live_files);
    }
    snippets.push_back(std::move(snippet));
    return WalkStep::Continue;
  };
  return walk_group_tree(*this, std::move(start), visitor);
}

DbResult<std::string> Database::export_backup() {
  MQ_TRY(BackupExport backup, export_backup_with_content());
  return std::move(backup.document);
}

DbResult<BackupExport> Database::export_backup_with_content() {
  const std::string root_key = keys::root_group(get_user_id());
  MQ_TRY(auto root, get_group(root_key));
  MQ_TRY(auto config, get_config());
  std::vector<SharedGroup> groups;
  std::vector<SharedSnippet> snippets;
  std::vector<SharedFile> files;
  if (root) MQ_TRY_VOID(collect_tree(root_key, groups, snippets, files));

  records::Value config_value = records::to_value(config);
  for (std::string_view secret : kSecretMembers) config_value[std::string(secret)] = nullptr;

  // The members in ascending byte order, as the generic value writer puts
  // every object; the records are written straight from the store's records,
  // without a generic value of the whole library. The content is written
  // first; its run from "files" to the end of "snippets" is then copied into
  // the document between "config" and "timestamp". The pretty form indents
  // a member by its depth alone, so that run reads the same in both texts.
  BackupExport out;
  std::string& content = out.content;
  content.reserve(kExportBytesPerSnippet * (snippets.size() + 1));
  records::JsonWriter c(content, records::JsonStyle::Pretty);
  c.begin_object();
  const std::size_t run_begin = content.size();  // just after "{"
  c.key("files");
  write_list(c, files);
  c.key("groups");
  write_list(c, groups);
  c.key("root_group");
  if (root) {
    write_sorted(c, *root);
  } else {
    c.null();
  }
  c.key("snippets");
  write_list(c, snippets);
  const std::size_t run_end = content.size();
  c.key("version");
  c.string(kVersion);
  c.end_object();

  std::string& text = out.document;
  text.reserve(content.size() + 4096);
  records::JsonWriter w(text, records::JsonStyle::Pretty);
  w.begin_object();
  w.key("account_type");
  w.string(config.account_type);
  w.key("config");
  w.value(config_value);
  // The run starts with the line break and indent of "files"; the writer
  // then goes on after "snippets" as if it had written them itself.
  text += ',';
  text.append(content, run_begin, run_end - run_begin);
  w.key("timestamp");
  w.string(now_text());
  w.key("version");
  w.string(kVersion);
  w.end_object();
  return out;
}

std::string backup_content(records::Value document) {
  if (document.is_object()) {
    for (const char* member : {"account_type", "config", "timestamp"}) document.erase(member);
  }
  std::string text;
  records::JsonWriter w(text, records::JsonStyle::Pretty);
  w.value(document);
  return text;
}

DbResult<void> Database::import_backup(std::string_view document) {
  auto parsed = records::read_json<records::Value>(document);
  if (!parsed) return base::unexpected(DbError(std::move(parsed).error()));
  // Everything is read and checked before the library is wiped, so a bad
  // document costs nothing.
  MQ_TRY(BackupRecords backup, read_backup(*parsed));

  std::unordered_set<std::string_view> rewritten;
  for (const records::Group& group : backup.groups) rewritten.insert(group.key);
  for (const records::Snippet& snippet : backup.snippets) rewritten.insert(snippet.key);
  for (const records::File& file : backup.files) rewritten.insert(file.key);
  MQ_TRY_VOID(delete_all_data_but(*this, rewritten));
  if (backup.root_group) MQ_TRY_VOID(write_record(*this, *backup.root_group));
  for (const records::Group& group : backup.groups) MQ_TRY_VOID(write_record(*this, group));
  for (const records::Snippet& snippet : backup.snippets) MQ_TRY_VOID(write_record(*this, snippet));
  for (const records::File& file : backup.files) MQ_TRY_VOID(write_record(*this, file));
  return announce_change(*this, Rebuild::Triggers);
}

}  // namespace mq::db
