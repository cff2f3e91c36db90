#include "records/applications.hpp"

namespace mq::records {

const RecordDef& AppIcon::json_def() {
  static const RecordDef def = RecordDef::of<AppIcon>("AppIcon", {
      optional<&AppIcon::image_data>("image_data"),
  });
  return def;
}

const RecordDef& AppEntry::json_def() {
  static const RecordDef def = RecordDef::of<AppEntry>("AppEntry", {
      required<&AppEntry::name>("name"),
      required<&AppEntry::path>("path"),
      optional<&AppEntry::icon>("icon"),
  });
  return def;
}

const RecordDef& DiskCache::json_def() {
  static const RecordDef def = RecordDef::of<DiskCache>("DiskCache", {
      required<&DiskCache::apps>("apps"),
      required<&DiskCache::cached_at>("cached_at"),
  });
  return def;
}

}  // namespace mq::records
