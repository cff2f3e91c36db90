// Small results of the application core's commands.
//
// Member names are camelCase. Every absent optional member is written as
// null.
//
// Thread-safety: plain values.
#pragma once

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

}  // namespace mq::records
