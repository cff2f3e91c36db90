#include "records/library.hpp"

namespace mq::records {

const RecordDef& ExpandIn::json_def() {
  static const RecordDef def = RecordDef::of<ExpandIn>("ExpandIn", {
      required<&ExpandIn::type>("type"),
      required<&ExpandIn::value>("value"),
  });
  return def;
}

const RecordDef& Group::json_def() {
  static const RecordDef def = RecordDef::of<Group>("Group", {
      required<&Group::key>("key"),
      required<&Group::super_key>("superKey"),
      required<&Group::title>("title"),
      required<&Group::is_leaf>("isLeaf"),
      required<&Group::children>("children"),
      required<&Group::description>("description"),
      required<&Group::prefix>("prefix"),
      required<&Group::expand_in>("expandIn"),
      optional<&Group::expand_when>("expandWhen"),
      fallback<&Group::sync_enabled>("syncEnabled"),
  });
  return def;
}

}  // namespace mq::records
