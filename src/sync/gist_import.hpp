// The gist import: one pulled gist becomes a snippet of the library, or
// brings the snippet that carries its id up to date.
//
// A gist's description is the snippet's description, "|-|", and the JSON of
// a DescriptionEncode (each file's env and abbr, and the tag: the group
// path below the root, titles joined by "/"). The description itself may
// hold "|-|": each separator is tried from the left and the first whose
// remainder reads as a DescriptionEncode wins; when none does, the error of
// the first is the gist's.
//
// Import of one gist:
// 1. A gist without files fails ("Gist has no files") before anything is
//    written: an empty remote never wipes a snippet.
// 2. The tag's group chain is found or made below the root (segments
//    matched against child group titles exactly).
// 3. The snippet whose gid is the gist id (the first in key order) decides:
//    none - a new snippet in the tag's group, then flag 0 (created);
//    flag 1 or 3 - left alone; flag 2 - kept unless the gist is strictly
//    newer (RFC 3339 instants; an unreadable time overwrites); any other -
//    overwritten.
// 4. An overwrite keeps the snippet's key, group, creation time, gid and
//    public flag, and each same-named live file's key, language and
//    abbrMatch; content, env, abbr and type follow the gist. Live files the
//    gist no longer has go. A gist file whose name only a pending deletion
//    bears stays deleted (the snippet then keeps flag 2); a name a live
//    file bears is taken.
// No existing snippet is ever moved or deleted by the import.
//
// A pull imports every gist through one Importer, which finds snippets by
// gist id through an index built once per pull (same answer as reading
// every snippet per gist) and announces its changes once, at the end:
// one flush and change notice and one trigger rebuild for the whole pull.
//
// Thread-safety: an Importer serves one thread; callers run one gist
// operation at a time (sync/cloud.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "db/database.hpp"
#include "records/library.hpp"
#include "records/sync.hpp"
#include "sync/gist.hpp"
#include "sync/gist_api.hpp"

namespace mq::sync::gist {

struct DecodedDescription {
  std::string plain;
  std::optional<records::DescriptionEncode> encoding;  // none: no separator
};

// See above; the failure is SyncError::Json.
SyncResult<DecodedDescription> decode_description(std::string_view description);

// The key of the group the tag names below `root_key`, made where missing.
// Empty segments are ignored; an empty tag is the root.
SyncResult<std::string> ensure_group_path(db::Database& db, std::string_view tag, std::string_view root_key);

class Importer {
 public:
  // Reads the gist ids of every stored snippet once.
  static SyncResult<Importer> create(db::Database& db, std::string root_key);
  Importer(Importer&& other) noexcept;
  Importer& operator=(Importer&&) = delete;
  // Announces the changes made, if any, when not done already.
  ~Importer();

  // True: a snippet was created from the gist; false: imported without one
  // (overwritten, or left as it was).
  SyncResult<bool> import(Gist gist);

  // The flush, change notice and trigger rebuild of everything imported so
  // far; nothing when nothing was written.
  SyncResult<void> finish();

 private:
  Importer(db::Database& db, std::string root_key) : db_(&db), root_key_(std::move(root_key)) {}
  SyncResult<bool> overwrite(const records::Snippet& snippet, const Gist& gist,
                             const std::map<std::string, records::SimpleFile>& settings);
  SyncResult<const PendingDeletions*> deletions();
  // Whether the group lists the snippet; each group's children are read
  // into a set the first time, so a pull does not search a large group's
  // list once per gist.
  bool lists(const records::Group& group, const std::string& snippet_key);

  db::Database* db_;
  std::string root_key_;
  std::unordered_map<std::string, std::string> by_gid_;  // gid -> the first snippet key in key order
  std::optional<PendingDeletions> deletions_;
  std::unordered_map<std::string, std::unordered_set<std::string>> children_;  // by group key
  bool changed_ = false;
};

// One gist imported on its own (an Importer for one gist).
SyncResult<bool> sync_gist_to_local(db::Database& db, Gist gist, std::string_view root_key);

}  // namespace mq::sync::gist
