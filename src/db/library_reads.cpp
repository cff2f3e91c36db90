#include "db/library_reads.hpp"

#include "text/unicode.hpp"

namespace mq::db {

namespace {

template <class R>
DbResult<std::optional<R>> copy_of(DbResult<std::shared_ptr<const R>> found) {
  if (!found) return base::unexpected(std::move(found).error());
  if (!*found) return std::optional<R>();
  return std::optional<R>(**found);
}

}  // namespace

// The kept record, or one read now and kept unless a write raced the read
// (see record_cache.hpp).
template <class R>
DbResult<std::shared_ptr<const R>> Database::find_record(std::string_view key) const {
  if (auto kept = cache_->find<R>(key)) return kept;
  const std::uint64_t read_since = cache_->generation();
  MQ_TRY(auto record, read_record<R>(*this, key));
  if (!record) return std::shared_ptr<const R>();
  auto shared = std::make_shared<const R>(std::move(*record));
  cache_->install(key, shared, read_since);
  return std::shared_ptr<const R>(std::move(shared));
}

DbResult<void> Database::put_group(std::string_view key, records::Group group) {
  auto written = std::make_shared<const records::Group>(std::move(group));
  const std::string text = records::write_json(*written);
  const std::uint64_t before = cache_->generation();
  MQ_TRY_VOID(put_raw(key, text));
  // The write forgot the key: when that is the one change since `before`, no
  // other write came between and the store holds this group, which reads
  // back as itself when its text is well-formed UTF-8 (else a read would
  // see U+FFFD where the group holds the ill-formed bytes).
  if (text::is_utf8(text)) cache_->install(key, std::move(written), before + 1);
  return {};
}

DbResult<SharedGroup> Database::find_group(std::string_view key) const {
  return find_record<records::Group>(key);
}

DbResult<SharedFile> Database::find_file(std::string_view key) const {
  return find_record<records::File>(key);
}

DbResult<SharedSnippet> Database::find_snippet_raw(std::string_view key) const {
  return find_record<records::Snippet>(key);
}

DbResult<std::optional<records::Group>> Database::get_group(std::string_view key) const {
  return copy_of(find_group(key));
}

DbResult<std::optional<records::File>> Database::get_file(std::string_view key) const {
  return copy_of(find_file(key));
}

DbResult<std::optional<records::Snippet>> Database::get_snippet_raw(std::string_view key) const {
  return copy_of(find_snippet_raw(key));
}

DbResult<std::optional<records::Snippet>> Database::get_snippet(std::string_view key) const {
  MQ_TRY(auto stored, find_snippet_raw(key));
  if (!stored) return std::optional<records::Snippet>();
  std::optional<records::Snippet> snippet(*stored);
  snippet->files = retain_valid_files(*this, stored->files);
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

namespace {

// Whether each key of `file_keys` names a live file. The kept files are
// looked at all at once; those not kept are read then.
template <class Keys>
std::vector<bool> live_files(const Database& db, const Keys& file_keys) {
  enum : char { kUnknown, kLive, kNotLive };
  std::vector<char> state(std::size(file_keys), kUnknown);
  db.record_cache().find_each<records::File>(file_keys, [&](std::size_t i, const records::File* file) {
    if (file) state[i] = file->valid == records::kFileLive ? kLive : kNotLive;
  });
  std::vector<bool> live(state.size());
  for (std::size_t i = 0; i < state.size(); ++i) {
    if (state[i] == kUnknown) {
      auto file = db.find_file(file_keys[i]);
      state[i] = file && *file && (*file)->valid == records::kFileLive ? kLive : kNotLive;
    }
    live[i] = state[i] == kLive;
  }
  return live;
}

}  // namespace

std::vector<std::string> retain_valid_files(const Database& db, std::span<const std::string> file_keys) {
  const std::vector<bool> live = live_files(db, file_keys);
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < file_keys.size(); ++i) {
    if (live[i]) kept.push_back(file_keys[i]);
  }
  return kept;
}

void retain_valid_files(const Database& db, std::span<records::Snippet> snippets) {
  std::vector<std::string_view> file_keys;
  for (const records::Snippet& snippet : snippets) {
    file_keys.insert(file_keys.end(), snippet.files.begin(), snippet.files.end());
  }
  const std::vector<bool> live = live_files(db, file_keys);
  std::size_t next = 0;  // the place of the snippet's first file in `live`
  for (records::Snippet& snippet : snippets) {
    std::vector<std::string>& files = snippet.files;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!live[next + i]) continue;
      if (kept != i) files[kept] = std::move(files[i]);
      ++kept;
    }
    next += files.size();
    files.resize(kept);
  }
}

}  // namespace mq::db
