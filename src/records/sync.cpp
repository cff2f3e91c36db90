/*
 * Defines the JSON form of the synchronisation records and the log form of two of them. The
 * definitions are independent function-local statics, each built when first asked for, which C++
 * makes safe when several threads ask at once. The log forms are written by hand apart from the
 * JSON ones, so a new member has to be added to both. CloudSyncReport's log text embeds that of
 * its stats.
 */
#include "records/sync.hpp"

#include <fmt/format.h>

#include "vellum/error.hpp"

namespace mq::records {

const RecordDef& SyncConflict::json_def() {
  // The resolution is optional, so a conflict nobody has settled yet can be recorded as well.
  static const RecordDef def = RecordDef::of<SyncConflict>("SyncConflict", {
      required<&SyncConflict::snippet_key>("snippetKey"),
      required<&SyncConflict::snippet_name>("snippetName"),
      required<&SyncConflict::local_updated>("localUpdated"),
      required<&SyncConflict::remote_updated>("remoteUpdated"),
      optional<&SyncConflict::resolution>("resolution"),
  });
  return def;
}

const RecordDef& SyncLogDetails::json_def() {
  // Carries the same four counts as SyncStats and the conflicts besides; the two definitions are
  // separate, so a count added to one does not appear in the other.
  static const RecordDef def = RecordDef::of<SyncLogDetails>("SyncLogDetails", {
      required<&SyncLogDetails::created>("created"),
      required<&SyncLogDetails::updated>("updated"),
      required<&SyncLogDetails::deleted>("deleted"),
      required<&SyncLogDetails::failed>("failed"),
      required<&SyncLogDetails::conflicts>("conflicts"),
  });
  return def;
}

const RecordDef& SyncLog::json_def() {
  static const RecordDef def = RecordDef::of<SyncLog>("SyncLog", {
      required<&SyncLog::id>("id"),
      required<&SyncLog::timestamp>("timestamp"),
      required<&SyncLog::action>("action"),
      required<&SyncLog::status>("status"),
      required<&SyncLog::message>("message"),
      optional<&SyncLog::details>("details"),
  });
  return def;
}

const RecordDef& SyncMetadata::json_def() {
  // Unlike its neighbours with names of several words, this record spells machine_id in
  // snake_case. Changing it to camelCase would make metadata already written unreadable, as the
  // member is required.
  static const RecordDef def = RecordDef::of<SyncMetadata>("SyncMetadata", {
      required<&SyncMetadata::version>("version"),
      required<&SyncMetadata::machine_id>("machine_id"),
      required<&SyncMetadata::timestamp>("timestamp"),
      required<&SyncMetadata::checksum>("checksum"),
  });
  return def;
}

const RecordDef& SyncStats::json_def() {
  static const RecordDef def = RecordDef::of<SyncStats>("SyncStats", {
      required<&SyncStats::created>("created"),
      required<&SyncStats::updated>("updated"),
      required<&SyncStats::deleted>("deleted"),
      required<&SyncStats::failed>("failed"),
  });
  return def;
}

std::string SyncStats::debug_string() const {
  // Doubled braces print as single ones. The counts fill the places by position, so their order
  // must follow the labels: 2 created, 1 updated and none deleted or failed give "SyncStats {
  // created: 2, updated: 1, deleted: 0, failed: 0 }".
  return fmt::format("SyncStats {{ created: {}, updated: {}, deleted: {}, failed: {} }}", created, updated, deleted,
                     failed);
}

const RecordDef& CloudSyncReport::json_def() {
  static const RecordDef def = RecordDef::of<CloudSyncReport>("CloudSyncReport", {
      required<&CloudSyncReport::success>("success"),
      required<&CloudSyncReport::action>("action"),
      required<&CloudSyncReport::message>("message"),
      required<&CloudSyncReport::stats>("stats"),
      required<&CloudSyncReport::timestamp>("timestamp"),
  });
  return def;
}

std::string CloudSyncReport::debug_string() const {
  // The action and the message are free text and go through debug_quote, which sets them off from
  // the labels and commas around them; the timestamp is put in as it is. The stats bring their own
  // name and braces, so the result is nested: "stats: SyncStats { created: 2, ... }".
  return fmt::format("CloudSyncReport {{ success: {}, action: {}, message: {}, stats: {}, timestamp: {} }}", success,
                     vellum::debug_quote(action), vellum::debug_quote(message), stats.debug_string(), timestamp);
}

const RecordDef& ConflictInfo::json_def() {
  // Every fact is given for both sides, and all are required, so a reader can compare the local
  // and the remote copy without handling a missing half.
  static const RecordDef def = RecordDef::of<ConflictInfo>("ConflictInfo", {
      required<&ConflictInfo::local_timestamp>("localTimestamp"),
      required<&ConflictInfo::remote_timestamp>("remoteTimestamp"),
      required<&ConflictInfo::local_machine_id>("localMachineId"),
      required<&ConflictInfo::remote_machine_id>("remoteMachineId"),
      required<&ConflictInfo::local_checksum>("localChecksum"),
      required<&ConflictInfo::remote_checksum>("remoteChecksum"),
  });
  return def;
}

const RecordDef& WebDavSyncResult::json_def() {
  // Two kinds of absence meet here. Without their values, localTime and remoteTime are still
  // written, as null, while conflict leaves no member at all. A reader of the result should
  // therefore test whether conflict is present, not only whether it is null.
  static const RecordDef def = RecordDef::of<WebDavSyncResult>("WebDavSyncResult", {
      required<&WebDavSyncResult::success>("success"),
      required<&WebDavSyncResult::action>("action"),
      required<&WebDavSyncResult::message>("message"),
      required<&WebDavSyncResult::timestamp>("timestamp"),
      optional<&WebDavSyncResult::local_time>("localTime"),
      optional<&WebDavSyncResult::remote_time>("remoteTime"),
      omitted_when_absent<&WebDavSyncResult::conflict>("conflict"),
  });
  return def;
}

}  // namespace mq::records
