// Records of the installed-applications list and its cache file
// ("app_cache.json", compact JSON read with the text reader).
//
// Member names are snake_case or single words.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/kit.hpp"

namespace mq::records {

struct AppIcon {
  // A data URL: "data:image/png;base64," and the image's Base64, or the same
  // with the image's own media type.
  std::optional<std::string> image_data;

  static const RecordDef& json_def();
  friend bool operator==(const AppIcon&, const AppIcon&) = default;
};

// One installed application.
struct AppEntry {
  std::string name;
  std::string path;            // of its executable
  std::optional<AppIcon> icon;  // null when none was found

  static const RecordDef& json_def();
  friend bool operator==(const AppEntry&, const AppEntry&) = default;
};

// The cache file of the list.
struct DiskCache {
  std::vector<AppEntry> apps;
  std::uint64_t cached_at = 0;  // Unix seconds; 0 for a clock before 1970

  static const RecordDef& json_def();
  friend bool operator==(const DiskCache&, const DiskCache&) = default;
};

}  // namespace mq::records
