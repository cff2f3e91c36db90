/*
 * Supplies the small steps that group operations chain: keys for new records, the account test,
 * removals that pass through the handle's store so the record cache forgets them, and the closing
 * announcement.
 */
#include "db/library_writes.hpp"

#include <algorithm>

#include "db/trigger.hpp"
#include "platform/uuid.hpp"
#include "records/datetime.hpp"
#include "records/library.hpp"
#include "db/data_change.hpp"

namespace mq::db {

std::string new_record_key(std::string_view prefix) { return std::string(prefix) + platform::new_uuid_v4(); }

std::string now_text() { return records::Snippet::format_time(records::UtcTime::now()); }

DbResult<bool> is_cloud_account(Database& db) {
  MQ_TRY(auto config, db.get_config());
  return config.account_type != "local";
}

DbResult<bool> AccountKind::is_cloud() {
  if (!cloud_) {
    // A failed load returns before cloud_ is set, so a later call loads the settings again.
    MQ_TRY(cloud_, is_cloud_account(db_));
  }
  return *cloud_;
}

DbResult<void> remove_key(Database& db, std::string_view key) {
  auto removed = db.store().remove(key);
  if (!removed) return base::unexpected(DbError(std::move(removed).error()));
  return {};
}

void erase_all(std::vector<std::string>& list, std::string_view key) { std::erase(list, key); }

DbResult<void> remove_from_children(Database& db, std::string_view group_key, std::string_view key) {
  MQ_TRY(auto group, db.get_group(group_key));
  if (!group) return {};
  // This group is a copy, so the shared cached record is untouched until put_group replaces it;
  // the write happens even when the key was not listed.
  erase_all(group->children, key);
  return db.put_group(group_key, std::move(*group));
}

DbResult<void> announce_change(Database& db, Rebuild rebuild) {
  MQ_TRY_VOID(db::mark_data_changed(db.store()));
  if (rebuild == Rebuild::Triggers) MQ_TRY_VOID(reset_triggers(db));
  return {};
}

}  // namespace mq::db
