// Database: the one handle to all user data, over the store's default tree.
//
// Every record is the compact JSON text of a record under a text key:
//
//   "config_id_shared"            the settings record (one for all accounts)
//   "config_id_local"             the legacy settings record, only ever read
//   "capture_config"              the capture settings
//   "group_root_id_" + user id    the root group of that account type
//   "group_id_<uuid>"             a group
//   "snippet_id_<uuid>"           a snippet
//   "file_id_<uuid>"              a snippet file
//   "sync_log_<uuid>"             a sync log entry
//   "clipboard:" + item id        a clipboard item
//   "clipboard_hash:" + 16 hex    the id of the item with that content hash
//                                 (plain UTF-8, not JSON)
//   "clipboard_config"            the clipboard settings
//   "mirabelquill_usage_stats"    the usage statistics
//
// <uuid> is a version 4 UUID in lower-case hyphenated form. A record's key
// member holds its whole key. The user id (the settings' account type) names
// only the root key: the trees of all account types share one key space and
// are told apart by the root they hang from. Walks start at the current
// user's root; flat listings by prefix see every account's records.
//
// Besides the store the handle carries in-memory state: the user id ("local"
// after open), the trigger list (empty after open), the clipboard index
// (empty, not ready) and the library records it has read (record_cache.hpp).
// Every write goes through the handle's store, which keeps that cache true;
// nothing may write to the store behind the handle's back. Every result of
// the store also passes the damage watch (damage_watch.hpp), which tells the
// program once when an operation meets damage.
//
// The program opens one handle at start-up and shares it (std::shared_ptr)
// with every part that needs it; the store flushes and closes when the last
// holder lets go.
//
// Thread-safety: every operation may be called from any thread at once. Each
// single store operation is atomic; sequences of them (read, change, write)
// take no lock, so two such sequences on one record may interleave and the
// later write wins. The user id and the trigger list have a lock each, held
// only while a value is copied in or out, never together, never across a
// store call. Clipboard item writes are the exception: they run one at a
// time under their own mutex, held across their store calls (the flush
// excepted), and take the clipboard index's lock inside it. Trigger rebuilds
// take a lock of their own for their whole run, so they run one at a time;
// readers of the list never wait for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard/clipboard_index.hpp"
#include "clipboard/clipboard_item.hpp"
#include "db/damage_watch.hpp"
#include "db/record_cache.hpp"
#include "db/trigger_list.hpp"
#include "platform/data_protection.hpp"
#include "records/capture_settings.hpp"
#include "records/clipboard.hpp"
#include "records/errors.hpp"
#include "records/library.hpp"
#include "records/settings.hpp"
#include "records/sync.hpp"
#include "vellum/vellum.hpp"

namespace mq::db {

using records::DbError;
template <class T>
using DbResult = records::DbResult<T>;

// Key prefixes and fixed keys of the layout above.
namespace keys {
inline constexpr std::string_view kConfigShared = "config_id_shared";
inline constexpr std::string_view kConfigLegacy = "config_id_local";
inline constexpr std::string_view kCaptureConfig = "capture_config";
inline constexpr std::string_view kRootGroupPrefix = "group_root_id_";
inline constexpr std::string_view kGroupPrefix = "group_id_";
inline constexpr std::string_view kSnippetPrefix = "snippet_id_";
inline constexpr std::string_view kFilePrefix = "file_id_";
inline constexpr std::string_view kSyncLogPrefix = "sync_log_";

// "group_root_id_" + user id.
std::string root_group(std::string_view user_id);
}  // namespace keys

// Records shared with the handle's record cache (immutable).
using SharedGroup = std::shared_ptr<const records::Group>;
using SharedSnippet = std::shared_ptr<const records::Snippet>;
using SharedFile = std::shared_ptr<const records::File>;

// The maximum count that listings pass to scan_keys: in practice no limit.
inline constexpr std::size_t kScanAll = 999999;

// What update_clipboard_item changes; absent members stay as they are.
struct ClipboardUpdate {
  std::optional<bool> favorite{};
  std::optional<std::string> note{};  // an empty text gives an empty note
  bool update_time = false;           // true: created now, so it moves to the top
  std::optional<std::string> value{};
  std::optional<std::string> search{};
};

// A backup document with its restorable content: the document without the
// members a restore leaves alone ("account_type", "config", "timestamp"),
// written in the document's own form. Two stores with the same library have
// the same content whatever their settings and the time of export, so the
// WebDAV backup's checksum is taken over it (backup.hpp).
struct BackupExport {
  std::string document;
  std::string content;
};

// The trigger list (see trigger.hpp): an immutable snapshot, shared by every
// reader that holds it.
using TriggerSnapshot = std::shared_ptr<const TriggerList>;
// What one trigger rebuild keeps for the next (trigger.cpp).
struct TriggerMemo;

class Database {
 public:
  // Opens the store folder at `folder` (created when missing). Secrets are
  // protected under the key file in the user's configuration folder.
  static DbResult<std::shared_ptr<Database>> open(const std::filesystem::path& folder);
  // The same with secrets protected by `secrets`.
  static DbResult<std::shared_ptr<Database>> open(const std::filesystem::path& folder,
                                                  std::shared_ptr<const platform::DataProtection> secrets);

  // A handle over an open store.
  Database(vellum::Db store, std::shared_ptr<const platform::DataProtection> secrets);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // ------------------------------------------------------------- user id
  // The current user id ("local", "github", "gitee", ...).
  std::string get_user_id() const;
  // Set at start-up from the settings and when the account type changes.
  void set_user_id(std::string user_id);

  // ------------------------------------------------------------- raw keys
  // Up to `max` keys beginning with `prefix`, in ascending byte order; bytes
  // that are not UTF-8 read as U+FFFD. Values are not looked at. The first
  // failing scan step fails the whole listing.
  DbResult<std::vector<std::string>> scan_keys(std::string_view prefix, std::size_t max) const;
  // The value under `key` as text (ill-formed UTF-8 read as U+FFFD), or none.
  DbResult<std::optional<std::string>> get_raw(std::string_view key) const;
  // Sets `key` to `value`. No flush and no change notice: callers that
  // announce a change call db::mark_data_changed themselves.
  DbResult<void> put_raw(std::string_view key, std::string_view value);
  // put_raw of the group's compact JSON, which then keeps the group in the
  // record cache as what the store holds, so the next read of a large group
  // does not parse it again.
  DbResult<void> put_group(std::string_view key, records::Group group);

  // The store's default tree, for direct inserts, removals and flushes.
  vellum::Tree& store() { return store_; }
  const vellum::Tree& store() const { return store_; }

  ClipboardIndex& clipboard_index() { return clipboard_index_; }
  const RecordCache& record_cache() const { return *cache_; }
  // Sees every operation of the handle's store (damage_watch.hpp).
  DamageWatch& damage_watch() { return *damage_; }

  // ------------------------------------------------------------- settings (config.cpp)
  // The settings record, read from the store at every call (never cached),
  // with its secrets in clear text. On an empty store the default record is
  // made and saved; while only the legacy key exists its text is copied, as
  // read, to the shared key. An unreadable stored text fails with
  // DbError::Serialization and is left as it is.
  DbResult<records::Config> get_config();
  // Writes the whole record, its secrets protected. No flush, no change
  // notice: the background flush makes it durable.
  DbResult<void> save_config(const records::Config& config);
  // Load, set one token (none: absent), save.
  DbResult<void> set_github_token(std::optional<std::string> token);
  DbResult<void> set_gitee_token(std::optional<std::string> token);
  // The capture settings; the defaults (not stored) when none are stored.
  DbResult<records::CaptureConfig> get_capture_config() const;
  // Writes them, then announces the change (db::mark_data_changed): the
  // record is durable when the call returns. A failing flush is returned
  // although the record is written.
  DbResult<void> set_capture_config(const records::CaptureConfig& config);

  // ------------------------------------------------------------- record reads (library_reads.cpp)
  DbResult<std::optional<records::Group>> get_group(std::string_view key) const;
  DbResult<std::optional<records::File>> get_file(std::string_view key) const;
  // The snippet with its live file list.
  DbResult<std::optional<records::Snippet>> get_snippet(std::string_view key) const;
  // The snippet with `files` as stored.
  DbResult<std::optional<records::Snippet>> get_snippet_raw(std::string_view key) const;
  // The same reads without a copy: the record as kept in the record cache
  // (null when absent). Walks over the whole library use these.
  DbResult<SharedGroup> find_group(std::string_view key) const;
  DbResult<SharedFile> find_file(std::string_view key) const;
  DbResult<SharedSnippet> find_snippet_raw(std::string_view key) const;

  // ------------------------------------------------------------- tree walks (tree_walk.cpp)
  // The snippets of the subtree of `group_key` (live file lists, any flag),
  // depth first in display order, appended to `out`. An absent group adds
  // nothing.
  DbResult<void> collect_group_snippets(std::string_view group_key, std::vector<records::Snippet>& out) const;
  DbResult<std::vector<records::Snippet>> collect_snippets_of(std::string_view group_key) const;
  // True when `candidate_key` is listed anywhere in the subtree of
  // `group_key` (false for an absent group).
  DbResult<bool> is_descendant(std::string_view candidate_key, std::string_view group_key) const;

  // ------------------------------------------------------------- trigger list (trigger.cpp)
  // Appends the entries of the tree below `group` to `out`.
  DbResult<void> collect_triggers(const records::Group& group, TriggerList& out) const;
  // The rebuild behind reset_triggers (see trigger.hpp).
  DbResult<TriggerSnapshot> rebuild_triggers();
  // The current snapshot, and its replacement; see get_triggers and
  // reset_triggers for the operations built on them.
  TriggerSnapshot triggers() const;
  void replace_triggers(TriggerSnapshot list);
  // How many lists have been published since open: a reader can tell
  // whether the list changed since it last looked.
  std::uint64_t triggers_published() const { return triggers_published_.load(); }

  // ------------------------------------------------------------- search (search.cpp)
  DbResult<std::vector<records::Snippet>> search_snippets(std::string_view keyword,
                                                          const std::optional<records::SearchFilter>& filter) const;
  DbResult<std::vector<records::File>> search_files(std::string_view keyword) const;
  // The non-root groups of the subtree of `group_key`, the group itself
  // first, in pre-order, appended to `out`.
  DbResult<void> collect_groups(std::string_view group_key, std::vector<records::Group>& out) const;

  // ------------------------------------------------------------- groups (groups.cpp)
  // A new group at the end of the parent's children.
  DbResult<records::Group> create_group(std::string_view title, std::string_view parent_key);
  // Moves the group to the end of the target's children; none when the group
  // does not exist.
  DbResult<std::optional<records::Group>> move_group(std::string_view key, std::string_view target_key);
  // Deletes the group, its sub-groups and (by the soft rule) its snippets.
  DbResult<void> delete_group(std::string_view key);
  // Field updates: the updated group, or none when it does not exist.
  DbResult<std::optional<records::Group>> update_group_title(std::string_view key, std::string title);
  DbResult<std::optional<records::Group>> update_group_prefix(std::string_view key, std::string prefix);
  DbResult<std::optional<records::Group>> update_group_description(std::string_view key, std::string description);
  DbResult<std::optional<records::Group>> update_group_expand_in(std::string_view key, records::ExpandIn expand_in);
  DbResult<std::optional<records::Group>> update_group_expand_when(std::string_view key, std::string expand_when);
  DbResult<std::optional<records::Group>> update_group_sync_enabled(std::string_view key, bool sync_enabled);
  // Replaces the group's children with `children` as given, unless a group
  // in it contains the group (DbError::InvalidOperation, nothing written).
  DbResult<void> reorder_group_children(std::string_view key, std::vector<std::string> children);

  // ------------------------------------------------------------- snippets (snippets.cpp)
  // Every stored snippet of every account, deleted ones included, files as
  // stored, in key order.
  DbResult<std::vector<records::Snippet>> get_all_snippets_raw() const;
  // A new snippet with the files of `raw_snippet` (a RawSnippet JSON text) at
  // the end of the group's children.
  DbResult<records::Snippet> create_snippet(std::string_view raw_snippet, std::string_view group_key);
  // A copy with new keys and its live files, at the end of the group's
  // children; none when the source does not exist.
  DbResult<std::optional<records::Snippet>> copy_snippet(std::string_view key);
  DbResult<std::optional<records::Snippet>> move_snippet(std::string_view key, std::string_view target_key);
  DbResult<std::optional<records::Snippet>> update_snippet_description(std::string_view key,
                                                                       std::string description);
  // remove_snippet_record soft (delete_snippet) or hard (remove_snippet),
  // then the change notice and the trigger rebuild, also for an absent key.
  DbResult<void> delete_snippet(std::string_view key);
  DbResult<void> remove_snippet(std::string_view key);
  // Soft: on a cloud account a snippet with a gist id stays, flag 3, out of
  // its group. Otherwise (and when hard) the snippet and its live files go.
  // Announces nothing.
  DbResult<void> remove_snippet_record(std::string_view key, bool hard);
  // Sets the flag and the update time; announces nothing.
  DbResult<std::optional<records::Snippet>> set_snippet_flag(std::string_view key, std::int32_t flag);
  // Records the gist made of the snippet: gid, flag 0 (synced), the update
  // time now, the file list cut to its live files; then the change notice.
  // An absent snippet is left absent.
  DbResult<void> set_snippet_gid(std::string_view key, std::string gid);

  // ------------------------------------------------------------- files (file.cpp)
  DbResult<records::File> create_file(std::string_view snippet_key, const records::FileInput& input);
  // Stores `file` under `key` as given. On a cloud account, renaming a live
  // file of a snippet that has a gist also stores an unlisted deleted
  // (`valid` 0) record of the old name, so the push removes the old name
  // from the gist.
  DbResult<void> update_file(std::string_view key, const records::File& file);
  // The files of `file_keys` in that order, absent ones and valid 0 left out.
  DbResult<std::vector<records::File>> get_files_by_keys(std::span<const std::string> file_keys) const;
  // Replaces the snippet's file list with `file_keys` as given.
  DbResult<void> reorder_snippet_files(std::string_view snippet_key, std::vector<std::string> file_keys);
  DbResult<void> delete_file_from_snippet(std::string_view snippet_key, std::string_view file_key);

  // ------------------------------------------------------------- backup (backup.cpp)
  // The current account's library and settings as the pretty backup document.
  DbResult<std::string> export_backup();
  // The same document with its restorable content (BackupExport, backup.hpp).
  DbResult<BackupExport> export_backup_with_content();
  // Replaces the library with the document's records.
  DbResult<void> import_backup(std::string_view document);
  // The groups below `group_key` (pre-order), the snippets of its tree (with
  // their live file lists) and those files, appended in walk order.
  DbResult<void> collect_tree(std::string_view group_key, std::vector<SharedGroup>& groups,
                              std::vector<SharedSnippet>& snippets, std::vector<SharedFile>& files) const;

  // ------------------------------------------------------------- sync log (sync_log.cpp)
  // Stores a new entry (new id, the current time), then trims the log to the
  // newest 100. A failure after the entry is stored leaves it stored.
  DbResult<records::SyncLog> add_sync_log(std::string action, std::string status, std::string message,
                                          std::optional<records::SyncLogDetails> details);
  // The readable entries among the first 200 keys, newest first.
  DbResult<std::vector<records::SyncLog>> get_sync_logs() const;
  // Removes every entry, then announces the change.
  DbResult<void> clear_sync_logs();

  // ------------------------------------------------------------- clipboard items (clipboard.cpp)
  // See clipboard.hpp. Failures carry the store's or the JSON reader's text.
  ClipboardResult<std::optional<records::ClipboardItem>> get_clipboard_item(std::string_view id) const;
  // The stored item whose value is `value`, found through its content hash.
  ClipboardResult<std::optional<records::ClipboardItem>> find_duplicate_clipboard(std::string_view value) const;
  ClipboardResult<void> insert_clipboard_item(records::ClipboardItem item);
  // An absent id changes nothing and succeeds.
  ClipboardResult<void> update_clipboard_item(std::string_view id, ClipboardUpdate update);
  // An absent id succeeds.
  ClipboardResult<void> delete_clipboard_item(std::string_view id);
  // Removes every item and hash entry; the number of items removed.
  ClipboardResult<std::uint32_t> clear_clipboard_history();
  // The stored settings, or the defaults (not stored) when there are none.
  ClipboardResult<records::ClipboardConfig> get_clipboard_config() const;
  ClipboardResult<void> save_clipboard_config(const records::ClipboardConfig& config);

  // ------------------------------------------------------------- clipboard history (clipboard_history.cpp)
  // See clipboard_history.hpp. Reads that fail are passed over.
  std::vector<records::ClipboardItem> get_clipboard_history(std::uint64_t limit, std::uint64_t offset,
                                                            std::optional<records::ClipboardGroup> group,
                                                            bool favorites_only) const;
  std::vector<records::ClipboardItem> search_clipboard_history(std::string_view query, std::uint64_t limit,
                                                               std::uint64_t offset) const;
  std::uint64_t get_clipboard_count(std::optional<records::ClipboardGroup> group, bool favorites_only,
                                    std::optional<std::string_view> query) const;
  // Deletes the items past the newest `max_count` and those older than
  // `max_days` days (0: no limit), never a favourite; the number deleted.
  // Ages count back from `now`, the clock's time unless given.
  ClipboardResult<std::uint32_t> cleanup_clipboard_history(std::uint32_t max_count, std::uint32_t max_days);
  ClipboardResult<std::uint32_t> cleanup_clipboard_history(std::uint32_t max_count, std::uint32_t max_days,
                                                           records::UtcTime now);

 private:
  // Clipboard item writes, run under clipboard_writes_; each leaves the
  // flush to its caller. put_ stores the item with its hash entry and
  // indexes it; erase_ removes the hash entry of `stored` (the item as read
  // under the same lock, none when absent), the index entry and the key.
  ClipboardResult<void> put_clipboard_item(records::ClipboardItem item);
  ClipboardResult<void> erase_clipboard_item(std::string_view id, const std::optional<records::ClipboardItem>& stored);

  template <class R>
  DbResult<std::shared_ptr<const R>> find_record(std::string_view key) const;

  // Before the store: the store's writes keep them true, and its results go
  // through the watch.
  std::shared_ptr<RecordCache> cache_;
  std::shared_ptr<DamageWatch> damage_;
  vellum::Db store_;
  std::shared_ptr<const platform::DataProtection> secrets_;

  mutable std::shared_mutex user_id_mutex_;
  std::string user_id_ = "local";

  mutable std::mutex triggers_mutex_;
  TriggerSnapshot triggers_;
  std::atomic<std::uint64_t> triggers_published_{0};

  // Held for a whole rebuild, so rebuilds run one at a time, each from the
  // memo the one before left.
  std::mutex trigger_rebuild_mutex_;
  std::shared_ptr<TriggerMemo> trigger_memo_;

  ClipboardIndex clipboard_index_;
  // Serialises clipboard item writes, so that a read-change-write (an
  // update, a clean-up's check) never crosses another write of the item.
  std::mutex clipboard_writes_;
};

}  // namespace mq::db
