#include "commands/webdav.hpp"

#include "base/log.hpp"
#include "records/sync.hpp"
#include "sync/restore_points.hpp"
#include "sync/webdav_backup.hpp"

namespace mq::commands {
namespace {

constexpr const char* kTarget = "mirabelquill_lib::commands::sync";

template <class T>
CommandResult answer(const sync::SyncResult<T>& result) {
  if (!result) return base::unexpected(result.error().to_string());
  if constexpr (std::is_void_v<T>) {
    return std::string("null");
  } else {
    return records::write_json(*result);
  }
}

}  // namespace

CommandResult get_local_dir(const records::CommandArgs&) { return answer(sync::get_local_dir()); }

CommandResult test_webdav_connection(db::Database& db, const records::CommandArgs&) {
  MQ_INFO(kTarget, "[Command] test_webdav_connection");
  auto tested = sync::test_webdav_connection(db);
  if (!tested) return base::unexpected(tested.error().to_string());
  return std::string("true");
}

CommandResult get_remote_metadata(db::Database& db, const records::CommandArgs&) {
  MQ_INFO(kTarget, "[Command] get_remote_metadata");
  return answer(sync::get_remote_metadata(db));
}

CommandResult upload_backup(db::Database& db, const records::CommandArgs&) {
  MQ_INFO(kTarget, "[Command] upload_backup");
  return answer(sync::upload_to_webdav(db));
}

CommandResult download_backup(db::Database& db, const records::CommandArgs&) {
  MQ_INFO(kTarget, "[Command] download_backup");
  return answer(sync::download_from_webdav(db, sync::restore_points_dir()));
}

CommandResult delete_remote_backup(db::Database& db, const records::CommandArgs&) {
  MQ_INFO(kTarget, "[Command] delete_remote_backup");
  return answer(sync::delete_remote_backup(db));
}

CommandResult resolve_webdav_conflict(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto resolution, records::arg<records::ConflictResolution>(args, "resolve_webdav_conflict", "resolution"));
  MQ_INFO(kTarget, "[Command] resolve_webdav_conflict: {}", sync::resolution_name(resolution));
  return answer(sync::resolve_conflict(db, sync::restore_points_dir(), resolution));
}

CommandResult start_sync(db::Database& db, const records::CommandArgs&) {
  MQ_INFO(kTarget, "[Command] start_sync");
  return answer(sync::smart_sync(db));
}

}  // namespace mq::commands
