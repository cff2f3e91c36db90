/*
 * Sends the library's pending snippet changes to a gist service and brings the local records in
 * line afterwards. upload_pending reads all snippets, filters them by flag, group and account
 * root, and dispatches each one by its flag to a create, update or remove step of one Upload
 * object. The steps share a single scan of the locally deleted files. In each step the remote
 * request comes before the local write, so a failed request leaves the pending state for the next
 * push. Create and update then read the snippet again to notice edits made while the request ran.
 */
#include "sync/gist.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/log.hpp"
#include "db/library_writes.hpp"

namespace mq::sync::gist {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::sync::gist";

// `keep` decides which of the found records are returned. A key listed twice yields its file
// twice; content_files later folds such repeats into one entry by name.
template <class Keep>
SyncResult<std::vector<records::File>> load_files(const db::Database& db, const records::Snippet& snippet,
                                                  Keep keep) {
  std::vector<records::File> files;
  for (const std::string& key : snippet.files) {
    MQ_TRY(auto file, db.find_file(key));
    if (file && keep(*file)) files.push_back(*file);
  }
  return files;
}

std::string names_of(std::span<const records::File> files) {
  std::string out = "[";
  for (const records::File& file : files) {
    if (out.size() > 1) out += ", ";
    out += file.filename;
  }
  return out + "]";
}

std::string debug_list(const FileMap& files) {
  std::string out = "[";
  for (const auto& [name, content] : files) {
    if (out.size() > 1) out += ", ";
    // Tests whether content is present, not whether it is empty: no content means the file is to
    // be removed.
    out += fmt::format("{}{}", name, content ? "" : " (removed)");
  }
  return out + "]";
}

// Where a group chain ends: the root key it reaches, or empty when it ends
// at a missing or unreadable group or an empty superKey. Remembers each
// group's answer for the rest of one filtering.
class ChainRoots {
 public:
  explicit ChainRoots(const db::Database& db) : db_(db) {}

  // Climbs from the group through each superKey and notes the groups passed. With A under B under
  // a root, asking for A stores that root for both A and B; a later question for C under B stops
  // at B's stored answer.
  std::string root_of(const std::string& group_key) {
    std::vector<std::string> walked;
    std::string key = group_key;
    std::string root;
    for (std::size_t steps = 0;; ++steps) {
      if (key.empty()) break;
      // Checked before the store is read, so a root's own record is never loaded and the climb
      // cannot go past it.
      if (db::is_root_key(key)) {
        root = key;
        break;
      }
      if (auto known = roots_.find(key); known != roots_.end()) {
        root = known->second;
        break;
      }
      // A cycle of superKeys (a damaged store) ends nowhere.
      if (steps > 10000) break;
      auto group = db_.find_group(key);
      // A failed read ends the climb just like an absent group: the answer is empty, and the
      // filter then keeps the snippet.
      if (!group || !*group) break;
      walked.push_back(key);
      key = (*group)->super_key;
    }
    // In a cycle the same key appears many times in `walked`; emplace keeps the first entry, and
    // all carry the same empty answer. Later questions about these groups then end at once.
    for (std::string& walked_key : walked) roots_.emplace(std::move(walked_key), root);
    return root;
  }

 private:
  const db::Database& db_;
  std::unordered_map<std::string, std::string> roots_;
};

// The steps' shared state: the service, the store, the counters and the
// pending deletions, scanned the first time a step needs them.
class Upload {
 public:
  Upload(db::Database& db, GistService& service) : db_(db), service_(service) {}

  // Each answers whether the step was done (false: skipped).
  SyncResult<bool> create(const records::Snippet& snippet);
  SyncResult<bool> update(const records::Snippet& snippet);
  SyncResult<void> remove(const records::Snippet& snippet);

 private:
  // The pointer leads into this object's own member and stays good as long as the Upload does. The
  // result is a snapshot: a file marked deleted after the scan is not in it. A failed scan stores
  // nothing, so the next step that needs it tries again.
  SyncResult<const PendingDeletions*> deletions() {
    if (!deletions_) {
      MQ_TRY(auto scanned, PendingDeletions::scan(db_));
      deletions_ = std::move(scanned);
    }
    return &*deletions_;
  }

  db::Database& db_;
  GistService& service_;
  std::optional<PendingDeletions> deletions_;
};

// Creates the gist first and then stores its id on the snippet, which ties the two together for
// later updates and deletion.
SyncResult<bool> Upload::create(const records::Snippet& snippet) {
  MQ_TRY(auto live, load_valid_files(db_, snippet));
  // False is neither a success nor a failure in the counts. The flag is left alone, so the snippet
  // is looked at again on the next push.
  if (live.empty()) {
    MQ_WARN(kTarget, "[CloudSync] Skipping snippet {} with no files", snippet.key);
    return false;
  }
  const std::string tag = group_path(db_, snippet.super_key);
  const std::string description = records::DescriptionEncode::encode(snippet.description, live, tag);
  MQ_TRY(auto created, service_.create_gist(description, snippet.is_public, content_files(live)));

  // The request can take a while, so the stored snippet is read again and its updated_at compared
  // with the listed one. Equal texts mean that what was sent is still current.
  MQ_TRY(auto current, db_.get_snippet(snippet.key));
  if (current && current->updated_at != snippet.updated_at) {
    // Edited while the request ran: the gist holds the listed state, so the
    // edit still has to go up, as an update of the gist now recorded.
    MQ_INFO(kTarget, "[CloudSync] Snippet {} was modified during push, keeping flag={}", snippet.key,
            static_cast<int>(records::kSnippetChanged));
    // Both fields are needed: with the flag still saying new, the next push would create a second
    // gist for this snippet, and without the id the update would have no gist to address.
    current->gid = created.id;
    current->flag = records::kSnippetChanged;
    MQ_TRY_VOID(db_.put_raw(snippet.key, records::write_json(*current)));
    MQ_TRY_VOID(db::announce_change(db_, db::Rebuild::No));
  } else {
    MQ_TRY_VOID(db_.set_snippet_gid(snippet.key, created.id));
    // Files deleted before the first upload never reached the gist.
    MQ_TRY(const PendingDeletions* pending, deletions());
    for (const records::File& file : pending->of(snippet)) MQ_TRY_VOID(db::remove_key(db_, file.key));
  }
  MQ_INFO(kTarget, "[CloudSync] Created gist {} for snippet {}", created.id, snippet.key);
  return true;
}

// Rewrites the gist from the live files and the pending deletions, then clears those deletions
// locally. A snippet marked as changed but without a gist id is an error and is counted as failed.
SyncResult<bool> Upload::update(const records::Snippet& snippet) {
  if (!snippet.gid) return base::unexpected(records::SyncError::other("Snippet has no gid for update"));
  MQ_TRY(auto live, load_valid_files(db_, snippet));
  MQ_TRY(const PendingDeletions* pending, deletions());
  const std::vector<records::File> deleted = pending->of(snippet);
  MQ_DEBUG(kTarget, "[CloudSync] snippet.files: valid={}, invalid={}", names_of(live), names_of(deleted));
  // Returns before the request, so the flag and the deletion records stay as they are.
  if (live.empty()) {
    MQ_WARN(kTarget, "[CloudSync] Skipping snippet {} with no valid files", snippet.key);
    return false;
  }
  const std::string tag = group_path(db_, snippet.super_key);
  const std::string description = records::DescriptionEncode::encode(snippet.description, live, tag);
  std::vector<std::string> deleted_names;
  for (const records::File& file : deleted) deleted_names.push_back(file.filename);
  if (!deleted.empty()) {
    MQ_INFO(kTarget, "[CloudSync] Deleting {} files from gist {}: {}", deleted.size(), *snippet.gid,
            names_of(deleted));
  }
  const FileMap files = build_update_files(live, deleted_names);
  MQ_DEBUG(kTarget, "[CloudSync] Updating gist {} with file_inputs: {}", *snippet.gid, debug_list(files));
  // Has to succeed before the clean-up below. The deletion records are the only note of which
  // files to take out of the gist, so a failed request must leave them for the next push.
  MQ_TRY_VOID(service_.update_gist(*snippet.gid, description, files));

  // The clean-up works on the stored snippet as it is now, not on the listed copy, which would
  // overwrite edits made during the request. A snippet that is gone by now is not written back.
  MQ_TRY(auto current, db_.get_snippet_raw(snippet.key));
  if (current) {
    for (const records::File& file : deleted) {
      // The list is changed in memory and written once after the loop. Should a step fail in
      // between, the stored list may still name removed files, which load_files passes over.
      db::erase_all(current->files, file.key);
      MQ_TRY_VOID(db::remove_key(db_, file.key));
      MQ_DEBUG(kTarget, "[CloudSync] Cleaned up invalid file {}", file.key);
    }
    // Only an unchanged snippet becomes synced. Otherwise the flag stays as the later edit left
    // it, so a deletion made during the request is still carried out by the next push.
    if (current->updated_at == snippet.updated_at) {
      current->flag = records::kSnippetSynced;
    } else {
      MQ_INFO(kTarget, "[CloudSync] Snippet {} was modified during push, keeping flag={}", snippet.key,
              current->flag);
    }
    MQ_TRY_VOID(db_.put_raw(snippet.key, records::write_json(*current)));
  }
  MQ_INFO(kTarget, "[CloudSync] Updated gist {} for snippet {}", *snippet.gid, snippet.key);
  return true;
}

SyncResult<void> Upload::remove(const records::Snippet& snippet) {
  // The gist goes first because its id is stored on the snippet: were the snippet removed before a
  // failing request, nothing local would point to the gist any more. Without an id there is only
  // local work to do.
  if (snippet.gid) {
    MQ_TRY_VOID(service_.delete_gist(*snippet.gid));
    MQ_INFO(kTarget, "[CloudSync] Deleted gist {}", *snippet.gid);
  }
  MQ_TRY_VOID(db_.remove_snippet(snippet.key));
  // Its files deleted earlier are of no further use.
  MQ_TRY(const PendingDeletions* pending, deletions());
  for (const records::File& file : pending->of(snippet)) MQ_TRY_VOID(db::remove_key(db_, file.key));
  return {};
}

}  // namespace

SyncResult<std::vector<records::File>> load_valid_files(const db::Database& db, const records::Snippet& snippet) {
  return load_files(db, snippet, [](const records::File& f) { return f.valid != records::kFileDeleted; });
}

SyncResult<std::vector<records::File>> load_files_with_validity(const db::Database& db,
                                                                const records::Snippet& snippet) {
  return load_files(db, snippet, [](const records::File&) { return true; });
}

// Climbing gathers titles from the innermost group outwards, so they are reversed at the end.
// Notes inside Work gives [Notes, Work] and then "Work/Notes"; a snippet directly under a root
// gives an empty text.
std::string group_path(const db::Database& db, std::string_view group_key) {
  std::vector<std::string> titles;
  std::string key(group_key);
  // A cycle of superKeys (a damaged store) must not hang the push.
  for (std::size_t steps = 0; !key.empty() && !db::is_root_key(key) && steps < 10000; ++steps) {
    auto group = db.find_group(key);
    if (!group || !*group) break;
    titles.push_back((*group)->title);
    key = (*group)->super_key;
  }
  std::reverse(titles.begin(), titles.end());
  return fmt::format("{}", fmt::join(titles, "/"));
}

FileMap content_files(std::span<const records::File> live) {
  FileMap files;
  for (const records::File& file : live) {
    // The space ensures that no file is sent with empty content. The map is keyed by name, so
    // files leave in name order, not in the snippet's order.
    files.insert_or_assign(file.filename, file.content.empty() ? std::string(" ") : file.content);
  }
  return files;
}

// With live a.txt and b.txt and deleted b.txt and c.txt, the result writes a.txt and b.txt and
// removes c.txt. The live files must go in first, because emplace leaves an existing name alone.
FileMap build_update_files(std::span<const records::File> live, std::span<const std::string> deleted_names) {
  FileMap files = content_files(live);
  for (const std::string& name : deleted_names) files.emplace(name, std::nullopt);  // a live name stays
  return files;
}

SyncResult<PendingDeletions> PendingDeletions::scan(const db::Database& db) {
  PendingDeletions pending;
  MQ_TRY(auto keys, db.scan_keys(db::keys::kFilePrefix, db::kScanAll));
  for (const std::string& key : keys) {
    MQ_TRY(auto file, db.find_file(key));
    // Grouped by the owner named in the file record itself, which also finds files the snippet no
    // longer lists. One unreadable record fails the whole scan.
    if (file && file->valid == records::kFileDeleted) pending.by_snippet_[file->super_key].push_back(*file);
  }
  return pending;
}

std::vector<records::File> PendingDeletions::of(const records::Snippet& snippet) const {
  const auto found = by_snippet_.find(snippet.key);
  if (found == by_snippet_.end()) return {};
  const std::vector<records::File>& all = found->second;  // in key order
  std::vector<records::File> ordered;
  // Holds views of keys inside by_snippet_, not inside `ordered`, whose strings may move as it
  // grows. A key listed twice in the snippet is taken once.
  std::unordered_set<std::string_view> taken;
  for (const std::string& key : snippet.files) {
    const auto file = std::find_if(all.begin(), all.end(), [&](const records::File& f) { return f.key == key; });
    if (file != all.end() && taken.insert(file->key).second) ordered.push_back(*file);
  }
  // Adds what the list did not name. With deletions f1, f2, f3 and a list of f3, f1, the result is
  // f3, f1, f2.
  for (const records::File& file : all) {
    if (!taken.contains(file.key)) ordered.push_back(file);
  }
  return ordered;
}

std::vector<records::Snippet> filter_pending_snippets(std::vector<records::Snippet> snippets,
                                                      const db::Database& db, std::string_view account_root) {
  ChainRoots roots(db);
  std::vector<records::Snippet> pending;
  for (records::Snippet& snippet : snippets) {
    if (snippet.flag == records::kSnippetSynced) continue;
    auto group = db.find_group(snippet.super_key);
    // Only the snippet's own group is asked, not its ancestors. A group that is absent or cannot
    // be read does not hold the snippet back.
    if (group && *group && !(*group)->sync_enabled) {
      MQ_DEBUG(kTarget, "[CloudSync] Skipping snippet {} - group {} sync disabled", snippet.key, (*group)->title);
      continue;
    }
    const std::string root = roots.root_of(snippet.super_key);
    if (!root.empty() && root != account_root) {
      MQ_DEBUG(kTarget, "[CloudSync] Skipping snippet {} - it belongs to the library of {}", snippet.key, root);
      continue;
    }
    // Moved last, since the checks and log lines above still read the snippet.
    pending.push_back(std::move(snippet));
  }
  return pending;
}

SyncResult<records::SyncStats> upload_pending(db::Database& db, GistService& service, std::string_view account_root) {
  MQ_INFO(kTarget, "[CloudSync] Uploading pending changes...");
  MQ_TRY(auto all, db.get_all_snippets_raw());
  const std::vector<records::Snippet> pending = filter_pending_snippets(std::move(all), db, account_root);
  MQ_INFO(kTarget, "[CloudSync] Found {} pending snippets", pending.size());

  records::SyncStats stats;
  // One object serves the whole loop, so the file records are scanned at most once unless a scan
  // fails.
  Upload upload(db, service);
  // Skipped snippets appear in no counter, so the counts can add up to less than the number
  // pending. Four snippets of which one is created, one deleted, one skipped and one failed report
  // 1, 0, 1 and 1.
  for (const records::Snippet& snippet : pending) {
    switch (snippet.flag) {
      case records::kSnippetNew:
        if (auto done = upload.create(snippet); !done) {
          MQ_ERROR(kTarget, "[CloudSync] Failed to create gist for {}: {}", snippet.key, done.error().to_string());
          ++stats.failed;
        } else if (*done) {
          ++stats.created;
        }
        break;
      case records::kSnippetChanged:
        if (auto done = upload.update(snippet); !done) {
          MQ_ERROR(kTarget, "[CloudSync] Failed to update gist for {}: {}", snippet.key, done.error().to_string());
          ++stats.failed;
        } else if (*done) {
          ++stats.updated;
        }
        break;
      case records::kSnippetDeleted:
        if (auto done = upload.remove(snippet); !done) {
          MQ_ERROR(kTarget, "[CloudSync] Failed to delete gist for {}: {}", snippet.key, done.error().to_string());
          ++stats.failed;
        } else {
          ++stats.deleted;
        }
        break;
      // A flag outside the three above passes the filter, since it is not the synced value, but is
      // left untouched and uncounted.
      default: break;
    }
  }
  MQ_INFO(kTarget, "[CloudSync] Upload completed: {} created, {} updated, {} deleted, {} failed", stats.created,
          stats.updated, stats.deleted, stats.failed);
  return stats;
}

}  // namespace mq::sync::gist
