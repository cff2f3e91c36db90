/*
 * Defines the JSON form of four small command results. The C++ names are snake_case and the JSON
 * names camelCase, so each pair is spelled out by hand and must be changed on both sides.
 */
#include "records/status.hpp"

namespace mq::records {

const RecordDef& SetupStatus::json_def() {
  static const RecordDef def = RecordDef::of<SetupStatus>("SetupStatus", {
      required<&SetupStatus::backend_ready>("backendReady"),
  });
  return def;
}

const RecordDef& PathInfo::json_def() {
  static const RecordDef def = RecordDef::of<PathInfo>("PathInfo", {
      optional<&PathInfo::app_data_dir>("appDataDir"),
      required<&PathInfo::db_path>("dbPath"),
      optional<&PathInfo::log_path>("logPath"),
      optional<&PathInfo::system_data_dir>("systemDataDir"),
      optional<&PathInfo::system_local_data_dir>("systemLocalDataDir"),
      required<&PathInfo::os>("os"),
  });
  return def;
}

const RecordDef& ToastState::json_def() {
  // Both members are required: having no toast is told by null in place of the record, not by
  // empty strings.
  static const RecordDef def = RecordDef::of<ToastState>("ToastState", {
      required<&ToastState::status>("status"),
      required<&ToastState::action>("action"),
  });
  return def;
}

const RecordDef& StoreNotice::json_def() {
  // As kind is required, its initialiser "salvaged" serves records made in C++ and does not fill
  // in a text that lacks it.
  static const RecordDef def = RecordDef::of<StoreNotice>("StoreNotice", {
      required<&StoreNotice::kind>("kind"),
      required<&StoreNotice::damaged_path>("damagedPath"),
      required<&StoreNotice::keys_kept>("keysKept"),
      required<&StoreNotice::lossless>("lossless"),
      required<&StoreNotice::summary>("summary"),
  });
  return def;
}

}  // namespace mq::records
