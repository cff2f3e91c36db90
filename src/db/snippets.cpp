#include "db/snippets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <utility>

#include "base/log.hpp"
#include "db/library_reads.hpp"
#include "db/library_writes.hpp"

namespace mq::db {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::db";

// Appends `snippet_key` to the group's children, when the group exists.
DbResult<void> append_to_group(Database& db, std::string_view group_key, const std::string& snippet_key) {
  MQ_TRY(auto group, db.get_group(group_key));
  if (!group) return {};
  group->children.push_back(snippet_key);
  return db.put_group(group_key, std::move(*group));
}

// A new snippet on a cloud account waits to be uploaded; on a local one
// there is nothing to upload.
DbResult<std::int32_t> flag_of_new_snippet(Database& db) {
  MQ_TRY(bool cloud, is_cloud_account(db));
  return cloud ? records::kSnippetNew : records::kSnippetSynced;
}

// Writes a new snippet, whose files are written already, lists it in its
// group and announces the change.
DbResult<void> store_new_snippet(Database& db, const records::Snippet& snippet) {
  MQ_TRY_VOID(write_record(db, snippet));
  MQ_TRY_VOID(append_to_group(db, snippet.super_key, snippet.key));
  return announce_change(db, Rebuild::Triggers);
}

// Every stored snippet, in key order, with its files as stored; `finish`
// sees them a chunk at a time, right after they are copied, while they are
// still in the processor's cache. The snippets the record cache holds are
// copied a chunk at a time too; the others are read.
template <class Finish>
DbResult<std::vector<records::Snippet>> list_snippets(const Database& db, Finish finish) {
  constexpr std::size_t kChunk = 256;
  MQ_TRY(auto keys, db.scan_keys(keys::kSnippetPrefix, kScanAll));
  std::vector<records::Snippet> snippets;
  snippets.reserve(keys.size());
  std::vector<bool> gone;  // a key removed since the scan, by place; empty while there is none
  for (std::size_t first = 0; first < keys.size(); first += kChunk) {
    const auto chunk = std::span(keys).subspan(first, std::min(kChunk, keys.size() - first));
    std::vector<std::size_t> missed;
    db.record_cache().find_each<records::Snippet>(chunk, [&](std::size_t i, const records::Snippet* kept) {
      if (kept) {
        snippets.push_back(*kept);
      } else {
        snippets.emplace_back();
        missed.push_back(first + i);
      }
    });
    for (std::size_t i : missed) {
      MQ_TRY(auto snippet, db.find_snippet_raw(keys[i]));
      if (snippet) {
        snippets[i] = *snippet;
      } else {
        gone.resize(keys.size());
        gone[i] = true;
      }
    }
    finish(std::span(snippets).subspan(first));
  }
  if (gone.empty()) return snippets;

  std::size_t kept = 0;
  for (std::size_t i = 0; i < snippets.size(); ++i) {
    if (gone[i]) continue;
    if (kept != i) snippets[kept] = std::move(snippets[i]);
    ++kept;
  }
  snippets.resize(kept);
  return snippets;
}

}  // namespace

DbResult<std::vector<records::Snippet>> get_snippets(const Database& db) {
  return list_snippets(db, [&](std::span<records::Snippet> chunk) { retain_valid_files(db, chunk); });
}

DbResult<std::vector<records::Snippet>> Database::get_all_snippets_raw() const {
  return list_snippets(*this, [](std::span<records::Snippet>) {});
}

DbResult<records::Snippet> Database::create_snippet(std::string_view raw_snippet, std::string_view group_key) {
  MQ_TRY(auto group, find_group(group_key));
  if (!group) return base::unexpected(DbError::not_found(fmt::format("Group not found: {}", group_key)));
  auto raw = records::read_json<records::RawSnippet>(raw_snippet);
  if (!raw) return base::unexpected(DbError(std::move(raw).error()));

  const std::string now = now_text();
  records::Snippet snippet;
  snippet.key = new_record_key(keys::kSnippetPrefix);
  snippet.super_key = std::string(group_key);
  snippet.description = std::move(raw->description);
  snippet.gid = std::move(raw->gid);
  snippet.raw_url = std::move(raw->raw_url);
  snippet.is_public = raw->is_public;
  snippet.created_at = now;
  snippet.updated_at = now;
  MQ_TRY(snippet.flag, flag_of_new_snippet(*this));

  for (records::RawFile& raw_file : raw->files) {
    records::File file;
    file.key = new_record_key(keys::kFilePrefix);
    file.super_key = snippet.key;
    file.filename = std::move(raw_file.filename);
    file.type = std::move(raw_file.type);
    file.language = std::move(raw_file.language);
    file.size = std::move(raw_file.size);
    file.content = std::move(raw_file.content);
    file.env = std::move(raw_file.env);
    file.abbr = std::move(raw_file.abbr);
    file.abbr_match = std::move(raw_file.abbr_match);
    file.valid = records::kFileLive;
    MQ_TRY_VOID(write_record(*this, file));
    snippet.files.push_back(file.key);
  }
  MQ_TRY_VOID(store_new_snippet(*this, snippet));
  return snippet;
}

DbResult<std::optional<records::Snippet>> Database::copy_snippet(std::string_view key) {
  MQ_TRY(auto source, get_snippet(key));
  if (!source) return source;

  const std::string now = now_text();
  records::Snippet copy;
  copy.key = new_record_key(keys::kSnippetPrefix);
  copy.super_key = source->super_key;
  copy.description = source->description;
  copy.raw_url = source->raw_url;
  copy.is_public = source->is_public;
  copy.created_at = now;
  copy.updated_at = now;
  MQ_TRY(copy.flag, flag_of_new_snippet(*this));

  for (const std::string& file_key : source->files) {
    MQ_TRY(auto file, get_file(file_key));
    if (!file || file->valid != records::kFileLive) continue;
    file->key = new_record_key(keys::kFilePrefix);
    file->super_key = copy.key;
    MQ_TRY_VOID(write_record(*this, *file));
    copy.files.push_back(file->key);
  }
  MQ_TRY_VOID(store_new_snippet(*this, copy));
  return std::optional<records::Snippet>(std::move(copy));
}

DbResult<std::optional<records::Snippet>> Database::move_snippet(std::string_view key, std::string_view target_key) {
  MQ_TRY(auto snippet, get_snippet(key));
  if (!snippet) return snippet;
  MQ_TRY(auto target, find_group(target_key));
  if (!target) return base::unexpected(DbError::not_found(fmt::format("Target group not found: {}", target_key)));
  if (snippet->super_key == target_key) return snippet;

  MQ_TRY_VOID(remove_from_children(*this, snippet->super_key, key));
  MQ_TRY_VOID(append_to_group(*this, target_key, std::string(key)));
  snippet->super_key = std::string(target_key);
  snippet->updated_at = now_text();
  MQ_TRY_VOID(put_raw(key, records::write_json(*snippet)));

  // On a cloud account a synced snippet becomes changed; a new one (1) has no
  // gist yet and must stay new to be created in the cloud; a changed one is
  // pending already. A deleted one (3) is back in a group, on any account:
  // it becomes changed, or triggers and search would never show it.
  MQ_TRY(bool cloud, is_cloud_account(*this));
  if (snippet->flag == records::kSnippetDeleted || (cloud && snippet->flag == records::kSnippetSynced)) {
    MQ_TRY_VOID(set_snippet_flag(key, records::kSnippetChanged));
  }
  MQ_TRY_VOID(announce_change(*this, Rebuild::Triggers));
  return snippet;
}

DbResult<void> Database::set_snippet_gid(std::string_view key, std::string gid) {
  MQ_TRY(auto snippet, get_snippet(key));
  if (!snippet) return {};
  snippet->gid = std::move(gid);
  snippet->updated_at = now_text();
  snippet->flag = records::kSnippetSynced;
  MQ_TRY_VOID(put_raw(key, records::write_json(*snippet)));
  return announce_change(*this, Rebuild::No);
}

DbResult<std::optional<records::Snippet>> Database::update_snippet_description(std::string_view key,
                                                                               std::string description) {
  MQ_TRY(auto snippet, get_snippet(key));
  if (!snippet) return snippet;
  snippet->description = std::move(description);
  snippet->updated_at = now_text();
  MQ_TRY_VOID(put_raw(key, records::write_json(*snippet)));

  // The description is saved either way; without the settings the flag
  // cannot be judged and is left alone.
  auto cloud = is_cloud_account(*this);
  if (!cloud) {
    MQ_WARN(kTarget, "[Database] Sync flag of {} left unchanged: {}", key, cloud.error().to_string());
  } else if (*cloud && snippet->flag == records::kSnippetSynced) {
    MQ_TRY_VOID(set_snippet_flag(key, records::kSnippetChanged));
  }
  MQ_TRY_VOID(announce_change(*this, Rebuild::No));
  return snippet;
}

DbResult<std::optional<std::string>> remove_snippet_leaving_group(Database& db, std::string_view key, bool hard,
                                                                  AccountKind& account) {
  MQ_TRY(auto snippet, db.get_snippet(key));
  if (!snippet) return std::optional<std::string>();
  bool keep_for_cloud = false;
  if (!hard) {
    MQ_TRY(bool cloud, account.is_cloud());
    keep_for_cloud = cloud && snippet->gid.has_value();
  }
  if (keep_for_cloud) {
    // The cloud sync deletes the gist, then removes the record for good.
    snippet->flag = records::kSnippetDeleted;
    snippet->updated_at = now_text();
    MQ_TRY_VOID(db.put_raw(key, records::write_json(*snippet)));
  } else {
    for (const std::string& file_key : snippet->files) MQ_TRY_VOID(remove_key(db, file_key));
    MQ_TRY_VOID(remove_key(db, key));
  }
  return std::optional<std::string>(std::move(snippet->super_key));
}

DbResult<void> Database::remove_snippet_record(std::string_view key, bool hard) {
  AccountKind account(*this);
  MQ_TRY(auto holder, remove_snippet_leaving_group(*this, key, hard, account));
  if (holder) MQ_TRY_VOID(remove_from_children(*this, *holder, key));
  return {};
}

DbResult<void> Database::delete_snippet(std::string_view key) {
  MQ_TRY_VOID(remove_snippet_record(key, false));
  return announce_change(*this, Rebuild::Triggers);
}

DbResult<void> Database::remove_snippet(std::string_view key) {
  MQ_TRY_VOID(remove_snippet_record(key, true));
  return announce_change(*this, Rebuild::Triggers);
}

DbResult<std::optional<records::Snippet>> Database::set_snippet_flag(std::string_view key, std::int32_t flag) {
  MQ_TRY(auto snippet, get_snippet(key));
  if (!snippet) return snippet;
  snippet->flag = flag;
  snippet->updated_at = now_text();
  MQ_TRY_VOID(put_raw(key, records::write_json(*snippet)));
  return snippet;
}

}  // namespace mq::db
