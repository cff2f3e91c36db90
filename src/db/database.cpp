/*
 * Opens the store and wraps it so that its operations pass the damage watch and the record cache,
 * then offers text reads and writes on it. Store failures come back as DbError results, and an
 * absent key is an ordinary empty result. The user id and the trigger snapshot live in memory
 * under separate locks and are copied out to callers.
 */
#include "db/database.hpp"

#include <mutex>

#include "base/log.hpp"
#include "paths/paths.hpp"
#include "text/unicode.hpp"

namespace mq::db {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::db";

DbError store_error(vellum::StoreError e) { return DbError(std::move(e)); }

}  // namespace

std::string keys::root_group(std::string_view user_id) {
  std::string key(kRootGroupPrefix);
  key += user_id;
  return key;
}

DbResult<std::shared_ptr<Database>> Database::open(const std::filesystem::path& folder) {
  return open(folder, std::make_shared<const platform::DataProtection>(paths::config_dir() / "secret.key"));
}

DbResult<std::shared_ptr<Database>> Database::open(const std::filesystem::path& folder,
                                                   std::shared_ptr<const platform::DataProtection> secrets) {
  auto store = vellum::Db::open(folder);
  if (!store) return base::unexpected(store_error(std::move(store).error()));
  return std::make_shared<Database>(std::move(store).value(), std::move(secrets));
}

// Members initialise in declaration order, so cache_ and damage_ must stay declared before store_,
// whose wrapping uses both. triggers_ starts as an empty list, not null, so readers can
// dereference it before the first rebuild.
Database::Database(vellum::Db store, std::shared_ptr<const platform::DataProtection> secrets)
    : cache_(std::make_shared<RecordCache>()),
      damage_(std::make_shared<DamageWatch>()),
      store_(RecordCache::observe(DamageWatch::watch(std::move(store), damage_), cache_)),
      secrets_(std::move(secrets)),
      triggers_(std::make_shared<const TriggerList>()) {
  MQ_INFO(kTarget, "[Database] Clipboard index initialized (in-memory)");
}

std::string Database::get_user_id() const {
  std::shared_lock lock(user_id_mutex_);
  return user_id_;
}

void Database::set_user_id(std::string user_id) {
  std::unique_lock lock(user_id_mutex_);
  user_id_ = std::move(user_id);
}

TriggerSnapshot Database::triggers() const {
  std::lock_guard lock(triggers_mutex_);
  return triggers_;
}

void Database::replace_triggers(TriggerSnapshot list) {
  TriggerSnapshot previous;  // freed after the lock is let go
  // Locals are destroyed in reverse order, so this must stay below `previous`; otherwise a large
  // old list could be freed while readers wait.
  std::lock_guard lock(triggers_mutex_);
  previous = std::exchange(triggers_, std::move(list));
  // Raised after the swap and under the lock: a reader that sees the new count and then calls
  // triggers() gets that list or a later one.
  ++triggers_published_;
}

DbResult<std::vector<std::string>> Database::scan_keys(std::string_view prefix, std::size_t max) const {
  std::vector<std::string> keys;
  vellum::Iter it = store_.scan_prefix(prefix);
  // With `max` 0 no step is taken, so the result is empty even on a store whose scan would fail.
  while (keys.size() < max) {
    auto step = it.next();
    if (!step) return base::unexpected(store_error(std::move(step).error()));
    if (!*step) break;
    // A key with ill-formed bytes is altered here, so passing it to get_raw would not find its
    // record.
    keys.push_back(text::utf8_lossy((*step)->first.as_string_view()));
  }
  return keys;
}

DbResult<std::optional<std::string>> Database::get_raw(std::string_view key) const {
  auto value = store_.get(key);
  if (!value) return base::unexpected(store_error(std::move(value).error()));
  // The outer result tells failure, the inner optional absence; a stored empty value still returns
  // an engaged, empty string.
  if (!*value) return std::optional<std::string>();
  return std::optional<std::string>(text::utf8_lossy((*value)->as_string_view()));
}

DbResult<void> Database::put_raw(std::string_view key, std::string_view value) {
  auto inserted = store_.insert(key, value);
  if (!inserted) return base::unexpected(store_error(std::move(inserted).error()));
  return {};
}

}  // namespace mq::db
