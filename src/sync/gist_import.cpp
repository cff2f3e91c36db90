/*
 * Writes a pulled gist into the library database. Importer::create indexes stored snippets by gist
 * id; import decodes the description, resolves its tag to a group and then creates a snippet,
 * leaves the stored one alone, or passes it to overwrite. An overwrite merges the gist's files
 * with the live files and the pending deletions, writes the file records, then the snippet record,
 * then the group if it lacks the snippet. The index, the scanned deletions and the child sets are
 * shared by all imports of one Importer, so each write that affects them must also update them.
 * Call finish after the last import to get the announcement's error; the destructor can only log
 * it.
 */
#include "sync/gist_import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "db/library_reads.hpp"
#include "db/library_writes.hpp"
#include "db/trigger.hpp"
#include "records/datetime.hpp"
#include "records/value.hpp"
#include "db/data_change.hpp"

namespace mq::sync::gist {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::sync::gist";

// One gist file with the settings its description gives it.
struct Entry {
  std::string name;
  std::string env;
  std::string abbr;
  std::string content;
  std::optional<std::string> type;
  std::optional<std::int64_t> size;
};

// Joins the gist's files with the settings by file name. A file without settings gets an empty env
// and abbr, and settings for a name the gist lacks are dropped, so the gist alone decides which
// files exist.
std::vector<Entry> entries_of(const Gist& gist, const std::map<std::string, records::SimpleFile>& settings) {
  std::vector<Entry> entries;
  entries.reserve(gist.files.size());
  for (const auto& [name, file] : gist.files) {
    Entry entry{.name = name, .env = {}, .abbr = {}, .content = file.content, .type = file.type, .size = file.size};
    if (auto found = settings.find(name); found != settings.end()) {
      entry.env = found->second.env;
      entry.abbr = found->second.abbr;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The new-snippet text create_snippet reads: every object's members in byte
// order, as the generic writer puts them.
std::string new_snippet_json(const Gist& gist, const std::string& description, const std::vector<Entry>& entries) {
  records::Value files = records::Value::array();
  for (const Entry& entry : entries) {
    files.push_back(records::Value{{"filename", entry.name},
                                   {"type", entry.type ? records::Value(*entry.type) : records::Value(nullptr)},
                                   {"content", entry.content},
                                   {"env", entry.env},
                                   {"abbr", entry.abbr},
                                   {"abbrMatch", nullptr}});
  }
  records::Value snippet = records::Value::object();
  snippet["description"] = description;
  snippet["files"] = std::move(files);
  snippet["gid"] = gist.id;
  snippet["public"] = gist.is_public;
  snippet["rawurl"] = gist.html_url;
  return records::write_json(snippet);
}

// Whether the gist is strictly newer than the local snippet; none when a
// time is missing or does not read.
std::optional<bool> cloud_is_newer(const Gist& gist, const records::Snippet& snippet) {
  // Both times are compared as parsed instants, not as text, so differing offsets or fraction
  // lengths do not matter. Equal instants give false, which lets local changes win a tie.
  if (!gist.updated_at) return std::nullopt;
  auto cloud = records::parse_utc(*gist.updated_at);
  auto local = records::parse_utc(snippet.updated_at);
  if (!cloud || !local) return std::nullopt;
  return *cloud > *local;
}

}  // namespace

// Splits at the first separator whose remainder parses. For "a|-|b|-|{...}" the first try reads
// "b|-|{...}" and fails, the second reads the JSON, and plain becomes "a|-|b". Text without a
// separator is returned whole with no encoding, which is a success.
SyncResult<DecodedDescription> decode_description(std::string_view description) {
  constexpr std::string_view kSeparator = records::DescriptionEncode::kSeparator;
  std::optional<records::JsonError> first_error;
  for (std::size_t at = description.find(kSeparator); at != std::string_view::npos;
       at = description.find(kSeparator, at + 1)) {
    auto encoding = records::read_json<records::DescriptionEncode>(description.substr(at + kSeparator.size()));
    if (encoding) return DecodedDescription{std::string(description.substr(0, at)), std::move(*encoding)};
    if (!first_error) first_error = std::move(encoding).error();
  }
  if (first_error) return base::unexpected(records::SyncError(std::move(*first_error)));
  return DecodedDescription{std::string(description), std::nullopt};
}

// Walks the tag one segment at a time, with current holding the key of the group reached so far.
// An empty tag returns root_key without checking that the group exists; the lookup happens only
// once there is a segment to match.
SyncResult<std::string> ensure_group_path(db::Database& db, std::string_view tag, std::string_view root_key) {
  std::string current(root_key);
  std::size_t start = 0;
  // The bound is inclusive so that start may equal the size, which yields one last empty segment.
  // For "a//b/" the segments are "a", "", "b" and "", and the empty ones are skipped. After the
  // last segment start is size + 1 and the loop ends.
  while (start <= tag.size()) {
    std::size_t end = tag.find('/', start);
    if (end == std::string_view::npos) end = tag.size();
    const std::string_view segment = tag.substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;

    MQ_TRY(auto group, db.find_group(current));
    if (!group) return base::unexpected(records::SyncError::database(fmt::format("Group not found: {}", current)));
    std::optional<std::string> match;
    for (const std::string& child : group->children) {
      // The children list mixes key kinds, so only keys with the group prefix are looked up. Among
      // subgroups with equal titles the first listed is taken.
      if (!child.starts_with(db::keys::kGroupPrefix)) continue;
      auto sub = db.find_group(child);
      if (sub && *sub && (*sub)->title == segment) {
        match = child;
        break;
      }
    }
    if (!match) {
      MQ_TRY(auto created, db.create_group(segment, current));
      match = std::move(created.key);
    }
    current = std::move(*match);
  }
  return current;
}

SyncResult<Importer> Importer::create(db::Database& db, std::string root_key) {
  Importer importer(db, std::move(root_key));
  MQ_TRY(auto snippets, db.get_all_snippets_raw());
  for (const records::Snippet& snippet : snippets) {
    if (snippet.gid) importer.by_gid_.emplace(*snippet.gid, snippet.key);  // keeps the first in key order
  }
  return importer;
}

// The source is left with a null db_ and a cleared changed_, so its destructor does nothing and
// the pending announcement passes to the new object alone. create relies on this when it returns
// its local importer.
Importer::Importer(Importer&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      root_key_(std::move(other.root_key_)),
      by_gid_(std::move(other.by_gid_)),
      deletions_(std::move(other.deletions_)),
      children_(std::move(other.children_)),
      changed_(std::exchange(other.changed_, false)) {}

// Covers a pull that stopped on an error after some writes. A destructor has no way to return a
// failure, so it is logged.
Importer::~Importer() {
  if (!db_ || !changed_) return;
  if (auto done = finish(); !done) {
    MQ_WARN(kTarget, "[CloudSync] Failed to announce the pulled changes: {}", done.error().to_string());
  }
}

SyncResult<void> Importer::finish() {
  if (!changed_) return {};
  // Cleared before the announcement, so a failure returned here is not followed by a second
  // attempt in the destructor. A later overwrite sets the flag again.
  changed_ = false;
  MQ_TRY_VOID(db::announce_change(*db_, db::Rebuild::Triggers));
  return {};
}

// Scans on first use, so a pull that overwrites nothing never pays for it. A failed scan leaves
// deletions_ empty and the next call tries again. The pointer refers into this Importer and must
// not outlive or survive a move of it.
SyncResult<const PendingDeletions*> Importer::deletions() {
  if (!deletions_) {
    MQ_TRY(auto scanned, PendingDeletions::scan(*db_));
    deletions_ = std::move(scanned);
  }
  return &*deletions_;
}

SyncResult<bool> Importer::import(Gist gist) {
  if (gist.files.empty()) return base::unexpected(records::SyncError::other("Gist has no files"));
  // Decoding comes before any write, so a description that cannot be read fails without leaving
  // new groups behind.
  MQ_TRY(auto decoded, decode_description(gist.description));
  std::string group_key = root_key_;
  std::map<std::string, records::SimpleFile> settings;
  if (decoded.encoding) {
    // Runs before the snippet is looked up, so missing groups are made even when the gist is then
    // skipped. The resulting key is used only for a new snippet; a stored one stays in its group.
    MQ_TRY(group_key, ensure_group_path(*db_, decoded.encoding->tag, root_key_));
    settings = std::move(decoded.encoding->files);
  }

  std::optional<records::Snippet> local;
  if (auto found = by_gid_.find(gist.id); found != by_gid_.end()) {
    MQ_TRY(local, db_->get_snippet_raw(found->second));
  }

  // Also reached when the index names a key whose record is gone; insert_or_assign below then
  // replaces the stale key.
  if (!local) {
    const std::vector<Entry> entries = entries_of(gist, settings);
    MQ_TRY(auto created, db_->create_snippet(new_snippet_json(gist, decoded.plain, entries), group_key));
    MQ_TRY_VOID(db_->set_snippet_flag(created.key, records::kSnippetSynced));
    // Indexed at once, so a second gist with the same id in this pull finds this snippet instead
    // of creating another.
    by_gid_.insert_or_assign(gist.id, created.key);
    // Only a set that was already read needs the new key. A group not read yet gets its set from
    // its stored children later.
    if (auto known = children_.find(group_key); known != children_.end()) known->second.insert(created.key);
    return true;
  }

  switch (local->flag) {
    case records::kSnippetNew:
      MQ_DEBUG(kTarget, "[CloudSync] Skipping gist {} - local snippet pending creation", gist.id);
      return false;
    case records::kSnippetDeleted:
      MQ_DEBUG(kTarget, "[CloudSync] Skipping gist {} - local snippet marked for deletion", gist.id);
      return false;
    case records::kSnippetChanged: {
      const std::optional<bool> newer = cloud_is_newer(gist, *local);
      // The optional has three outcomes: false keeps the local edit, true logs and overwrites, and
      // none matches neither test and overwrites without this log line.
      if (newer == false) {
        MQ_DEBUG(kTarget, "[CloudSync] Keeping local changes for gist {} - local ({}) >= cloud ({})", gist.id,
                 local->updated_at, *gist.updated_at);
        return false;
      }
      if (newer == true) {
        MQ_INFO(kTarget, "[CloudSync] Cloud is newer for gist {} - cloud ({}) > local ({}), overwriting local",
                gist.id, *gist.updated_at, local->updated_at);
      }
      break;
    }
    default: break;
  }
  // Only the in-memory copy changes here; overwrite stores it with the rest of the record.
  local->description = std::move(decoded.plain);
  return overwrite(*local, gist, settings);
}

// Example: with a.sh live, b.sh pending deletion and a gist holding a.sh, b.sh and c.sh, b.sh is
// dropped from the entries, a.sh keeps its key, c.sh gets a new one, and the snippet ends with the
// changed flag.
SyncResult<bool> Importer::overwrite(const records::Snippet& snippet, const Gist& gist,
                                     const std::map<std::string, records::SimpleFile>& settings) {
  std::vector<Entry> entries = entries_of(gist, settings);

  // The live files by name (a later one wins) and the pending deletions.
  std::map<std::string, records::File> live;
  for (const std::string& key : snippet.files) {
    auto file = db_->find_file(key);
    if (file && *file && (*file)->valid != records::kFileDeleted) live.insert_or_assign((*file)->filename, **file);
  }
  MQ_TRY(const PendingDeletions* pending, deletions());
  const std::vector<records::File> deleted = pending->of(snippet);

  // A file deleted here stays deleted, unless a live file took its name.
  std::unordered_set<std::string> deleted_names;
  for (const records::File& file : deleted) {
    if (!live.contains(file.filename)) deleted_names.insert(file.filename);
  }
  std::erase_if(entries, [&](const Entry& e) { return deleted_names.contains(e.name); });

  std::unordered_set<std::string> remote_names;
  for (const Entry& entry : entries) remote_names.insert(entry.name);
  // Set before the first removal, so that a failure partway through the writes below still leads
  // to an announcement.
  changed_ = true;
  for (const auto& [name, file] : live) {
    if (!remote_names.contains(name)) MQ_TRY_VOID(db::remove_key(*db_, file.key));
  }

  std::vector<std::string> file_keys;
  for (Entry& entry : entries) {
    records::File file;
    if (auto same = live.find(entry.name); same != live.end()) {
      file.key = same->second.key;
      file.language = same->second.language;
      file.abbr_match = same->second.abbr_match;
    } else {
      file.key = db::new_record_key(db::keys::kFilePrefix);
    }
    file.super_key = snippet.key;
    file.filename = std::move(entry.name);
    file.type = std::move(entry.type);
    // Without a size from the gist the field keeps the record's default.
    if (entry.size) file.size = std::to_string(*entry.size);
    file.content = std::move(entry.content);
    file.env = std::move(entry.env);
    file.abbr = std::move(entry.abbr);
    file.valid = records::kFileLive;
    MQ_TRY_VOID(db::write_record(*db_, file));
    file_keys.push_back(std::move(file.key));
  }
  // Holds views into the caller's snippet, which is not modified here; the new list is built
  // separately in file_keys.
  std::unordered_set<std::string_view> listed(snippet.files.begin(), snippet.files.end());
  bool still_pending = false;
  for (const records::File& file : deleted) {
    // The push still has to remove it from the gist.
    still_pending = true;
    // Pending files keep their place in the snippet's list only if they were in it, and follow the
    // gist's files.
    if (listed.contains(file.key)) file_keys.push_back(file.key);
  }

  records::Snippet updated = snippet;
  updated.files = std::move(file_keys);
  updated.raw_url = gist.html_url;
  updated.flag = still_pending ? records::kSnippetChanged : records::kSnippetSynced;
  updated.updated_at = db::now_text();
  // Written after the file records, so the new keys it lists already exist.
  MQ_TRY_VOID(db_->put_raw(updated.key, records::write_json(updated)));

  MQ_TRY(auto group, db_->find_group(updated.super_key));
  if (group && !lists(*group, updated.key)) {
    records::Group listed_group = *group;
    listed_group.children.push_back(updated.key);
    MQ_TRY_VOID(db_->put_group(listed_group.key, std::move(listed_group)));
    // Added only once the group is stored, so a failed write does not make the set claim a child
    // the group lacks.
    children_[group->key].insert(updated.key);
  }
  return false;
}

bool Importer::lists(const records::Group& group, const std::string& snippet_key) {
  // try_emplace tells a first visit from a later one. After the first, the group's own list is no
  // longer consulted, so code that adds a child must also add it to the set.
  auto [known, made] = children_.try_emplace(group.key);
  if (made) known->second.insert(group.children.begin(), group.children.end());
  return known->second.contains(snippet_key);
}

// finish is called explicitly so that its failure reaches the caller. If import fails, the
// destructor announces what was written.
SyncResult<bool> sync_gist_to_local(db::Database& db, Gist gist, std::string_view root_key) {
  MQ_TRY(auto importer, Importer::create(db, std::string(root_key)));
  MQ_TRY(bool created, importer.import(std::move(gist)));
  MQ_TRY_VOID(importer.finish());
  return created;
}

}  // namespace mq::sync::gist
