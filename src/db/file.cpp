#include "db/file.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/log.hpp"
#include "db/library_writes.hpp"

namespace mq::db {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::db::file";

// Marks the snippet (read with its live file list) changed and writes it.
DbResult<void> write_changed_snippet(Database& db, std::string_view key, records::Snippet& snippet) {
  snippet.updated_at = now_text();
  MQ_TRY(bool cloud, is_cloud_account(db));
  if (cloud && snippet.flag == records::kSnippetSynced) snippet.flag = records::kSnippetChanged;
  return db.put_raw(key, records::write_json(snippet));
}

// On a cloud account the file stays for the sync, marked deleted; on a local
// account it goes.
DbResult<bool> retire_file(Database& db, std::string_view file_key, bool cloud) {
  if (!cloud) {
    MQ_TRY_VOID(remove_key(db, file_key));
    return false;
  }
  MQ_TRY(auto file, db.get_file(file_key));
  if (!file) return false;
  file->valid = records::kFileDeleted;
  MQ_TRY_VOID(db.put_raw(file_key, records::write_json(*file)));
  return true;
}

}  // namespace

DbResult<std::vector<records::File>> get_files(const Database& db) {
  MQ_TRY(auto keys, db.scan_keys(keys::kFilePrefix, kScanAll));
  std::vector<records::File> files;
  for (const std::string& key : keys) {
    MQ_TRY(auto file, db.get_file(key));
    if (file && file->valid != records::kFileDeleted) files.push_back(std::move(*file));
  }
  return files;
}

DbResult<records::File> Database::create_file(std::string_view snippet_key, const records::FileInput& input) {
  // The snippet is read before anything is written: a key that holds some
  // other record (a group, say) fails the call without leaving a file
  // behind. A snippet that does not exist is no error.
  MQ_TRY(auto snippet, get_snippet(snippet_key));

  records::File file;
  file.key = new_record_key(keys::kFilePrefix);
  file.super_key = std::string(snippet_key);
  file.filename = input.filename;
  file.type = input.type;
  file.language = input.language;
  file.size = input.size;
  file.content = input.content;
  file.env = input.env;
  file.abbr = input.abbr;
  file.abbr_match = input.abbr_match;
  file.valid = records::kFileLive;
  MQ_TRY_VOID(write_record(*this, file));
  if (snippet) {
    snippet->files.push_back(file.key);
    MQ_TRY_VOID(write_changed_snippet(*this, snippet_key, *snippet));
  }
  MQ_TRY_VOID(announce_change(*this, Rebuild::Triggers));
  return file;
}

DbResult<void> Database::update_file(std::string_view key, const records::File& file) {
  // Only a file key: any other would let a file record replace a group, the
  // settings or whatever else is stored there.
  if (!key.starts_with(keys::kFilePrefix)) {
    return base::unexpected(DbError::invalid_operation(
        fmt::format("Cannot update file: key \"{}\" does not begin with \"{}\"", key, keys::kFilePrefix)));
  }
  MQ_TRY(auto before, get_file(key));
  MQ_TRY_VOID(put_raw(key, records::write_json(file)));
  MQ_TRY(auto snippet, get_snippet(file.super_key));
  if (snippet) {
    const bool renamed = before && before->valid != records::kFileDeleted && before->filename != file.filename &&
                         before->super_key == file.super_key;
    if (renamed && snippet->gid) {
      // The gist still holds the old name: a deleted record of it, which no
      // file list needs to name, makes the push remove it.
      MQ_TRY(bool cloud, is_cloud_account(*this));
      if (cloud) {
        records::File old_name = *before;
        old_name.key = new_record_key(keys::kFilePrefix);
        old_name.valid = records::kFileDeleted;
        MQ_TRY_VOID(write_record(*this, old_name));
      }
    }
    MQ_TRY_VOID(write_changed_snippet(*this, file.super_key, *snippet));
  }
  return announce_change(*this, Rebuild::Triggers);
}

DbResult<std::vector<records::File>> Database::get_files_by_keys(std::span<const std::string> file_keys) const {
  std::vector<records::File> files;
  for (const std::string& key : file_keys) {
    MQ_TRY(auto file, get_file(key));
    if (file && file->valid != records::kFileDeleted) files.push_back(std::move(*file));
  }
  return files;
}

DbResult<void> Database::reorder_snippet_files(std::string_view snippet_key, std::vector<std::string> file_keys) {
  MQ_TRY(auto snippet, get_snippet(snippet_key));
  if (snippet) {
    snippet->files = std::move(file_keys);
    MQ_TRY_VOID(write_changed_snippet(*this, snippet_key, *snippet));
  }
  return announce_change(*this, Rebuild::Triggers);
}

DbResult<void> Database::delete_file_from_snippet(std::string_view snippet_key, std::string_view file_key) {
  MQ_TRY(bool cloud, is_cloud_account(*this));
  MQ_INFO(kTarget, "[DB] delete_file_from_snippet called: snippet={}, file={}, is_cloud={}", snippet_key, file_key,
          cloud);
  MQ_TRY(auto snippet, get_snippet(snippet_key));
  if (snippet) {
    int other_live_files = 0;
    for (const std::string& key : snippet->files) {
      if (key == file_key) continue;
      auto file = get_file(key);
      if (file && *file && (*file)->valid == records::kFileLive) ++other_live_files;
    }
    if (other_live_files == 0) {
      // The snippet's last live file: the snippet goes with it, and its
      // deletion announces the change.
      MQ_TRY_VOID(retire_file(*this, file_key, cloud));
      return delete_snippet(snippet_key);
    }
    snippet->updated_at = now_text();
    if (cloud) {
      // The key stays in the snippet's list for the sync to see.
      MQ_TRY(bool marked, retire_file(*this, file_key, cloud));
      if (marked) MQ_INFO(kTarget, "[DB] Marked file {} as invalid for cloud sync", file_key);
      if (snippet->flag == records::kSnippetSynced) snippet->flag = records::kSnippetChanged;
    } else {
      erase_all(snippet->files, file_key);
      MQ_TRY_VOID(retire_file(*this, file_key, cloud));
    }
    MQ_TRY_VOID(put_raw(snippet_key, records::write_json(*snippet)));
  }
  return announce_change(*this, Rebuild::Triggers);
}

}  // namespace mq::db
