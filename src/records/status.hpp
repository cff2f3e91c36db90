// Small results of the application core's commands.
//
// Member names are camelCase. Every absent optional member is written as
// null.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/kit.hpp"

namespace mq::records {

// The result of get_setup_status.
struct SetupStatus {
  bool backend_ready = false;

  static const RecordDef& json_def();
  friend bool operator==(const SetupStatus&, const SetupStatus&) = default;
};

// The result of get_path_info: the application core's folders, each null when
// the core has none.
struct PathInfo {
  std::optional<std::string> app_data_dir;
  std::string db_path;
  std::optional<std::string> log_path;
  std::optional<std::string> system_data_dir;
  std::optional<std::string> system_local_data_dir;
  std::string os;  // "windows"

  static const RecordDef& json_def();
  friend bool operator==(const PathInfo&, const PathInfo&) = default;
};

// The result of get_toast_state (null when no toast was shown).
struct ToastState {
  std::string status;  // "loading", then "success"
  std::string action;  // named when the toast was shown

  static const RecordDef& json_def();
  friend bool operator==(const ToastState&, const ToastState&) = default;
};

// What the user is told once about damage in the store, by kind:
// - "salvaged": a start-up found the store damaged and salvaged it: where
//   the damaged copy was set aside, what was kept, the salvage's summary line;
// - "repair-at-next-start": an operation of the running program met damage,
//   which the next start repairs (the marker is written): the store's folder
//   and the error text as the summary;
// - "damaged": the same, but the marker could not be written, so no repair
//   follows by itself: the summary says why.
// take_store_notice hands it out once (null otherwise).
struct StoreNotice {
  std::string kind = "salvaged";
  std::string damaged_path;
  uint64_t keys_kept = 0;
  bool lossless = false;  // nothing was left out
  std::string summary;

  static const RecordDef& json_def();
  friend bool operator==(const StoreNotice&, const StoreNotice&) = default;
};

}  // namespace mq::records
