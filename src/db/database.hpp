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
// after open), the trigger list (empty after open) and the clipboard index
// (empty, not ready).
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
// store call.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/clipboard_index.hpp"
#include "platform/data_protection.hpp"
#include "records/errors.hpp"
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

// The maximum count that listings pass to scan_keys: in practice no limit.
inline constexpr std::size_t kScanAll = 999999;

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
  // announce a change call sync::mark_data_changed themselves.
  DbResult<void> put_raw(std::string_view key, std::string_view value);

  // The store's default tree, for direct inserts, removals and flushes.
  vellum::Tree& store() { return store_; }
  const vellum::Tree& store() const { return store_; }

  const platform::DataProtection& secrets() const { return *secrets_; }
  ClipboardIndex& clipboard_index() { return clipboard_index_; }

 private:
  vellum::Db store_;
  std::shared_ptr<const platform::DataProtection> secrets_;

  mutable std::shared_mutex user_id_mutex_;
  std::string user_id_ = "local";

  ClipboardIndex clipboard_index_;
};

}  // namespace mq::db
