// The gist upload: one gist per snippet, the library's pending changes sent
// to the account's gist service, and the pieces a gist write is built from.
//
// A snippet's `flag` says what is pending: 1 new (create its gist), 2
// changed (rewrite its gist), 3 deleted locally (delete its gist, then the
// snippet). A file with `valid` 0 is deleted locally and waits to be removed
// from its snippet's gist. The pending deletions of a snippet are every file
// record with `valid` 0 whose superKey is that snippet, listed in its
// `files` or not (a deletion or a rename may have dropped it from the list);
// they are found by one scan of the file records per push or pull.
//
// Upload, snippet by snippet in key order:
// - skipped: flag 0, a group with sync switched off, a group chain ending at
//   another account's root (the library of the other account type);
// - create: the live files and the description (DescriptionEncode::encode
//   with the group path as tag) as a new gist; the gist id is stored and the
//   flag goes to 0, or stays 2 when the snippet was edited while the request
//   ran, so the edit goes up as an update. Pending deletions of a snippet
//   that had no gist never reached one: their records go.
// - update: the live files, and each pending deletion whose name no live
//   file carries as a removal; then the pending deletions' records go and
//   the flag goes to 0 unless the snippet changed meanwhile (updatedat
//   compared as text). This write neither renews updatedat nor announces a
//   change nor rebuilds the triggers.
// - delete: the gist (a gist already gone counts as deleted), then the
//   snippet for good, with its pending deletions.
// A failing snippet is logged and counted; the others go on.
//
// Thread-safety: the functions take no lock; callers run one gist operation
// at a time (sync/cloud.hpp).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/database.hpp"
#include "records/library.hpp"
#include "records/sync.hpp"
#include "sync/gist_api.hpp"

namespace mq::sync::gist {

// The snippet's live files, in the order of its `files`; missing records are
// passed over, a read failure fails the load.
SyncResult<std::vector<records::File>> load_valid_files(const db::Database& db, const records::Snippet& snippet);
// The same with the files whose `valid` is 0.
SyncResult<std::vector<records::File>> load_files_with_validity(const db::Database& db,
                                                                const records::Snippet& snippet);

// The titles of the group and its ancestors below the root, top-most first,
// joined with "/"; the walk ends at a root key, an empty key, or a group that
// is missing or unreadable. Never fails.
std::string group_path(const db::Database& db, std::string_view group_key);

// The files of a create: each live file's content (" " for an empty one); a
// later file of a name replaces an earlier one.
FileMap content_files(std::span<const records::File> live);
// The files of an update: content_files, then each deleted name that no live
// file carries, as a removal. A live file of a deleted name wins: a file
// deleted and created again must stay in the gist.
FileMap build_update_files(std::span<const records::File> live, std::span<const std::string> deleted_names);

// The file records with `valid` 0, by the snippet they belong to.
class PendingDeletions {
 public:
  // One scan of every file record.
  static SyncResult<PendingDeletions> scan(const db::Database& db);
  // The snippet's pending deletions: those its `files` lists, in that order,
  // then the unlisted ones in key order.
  std::vector<records::File> of(const records::Snippet& snippet) const;

 private:
  std::unordered_map<std::string, std::vector<records::File>> by_snippet_;
};

// The snippets the upload handles, in their order: flag not 0, group sync
// not switched off, group chain not ending at another root than
// `account_root` (a chain that ends nowhere keeps the snippet, as a missing
// group does).
std::vector<records::Snippet> filter_pending_snippets(std::vector<records::Snippet> snippets,
                                                      const db::Database& db, std::string_view account_root);

// The upload over `service` for the library under `account_root`.
SyncResult<records::SyncStats> upload_pending(db::Database& db, GistService& service, std::string_view account_root);

}  // namespace mq::sync::gist
