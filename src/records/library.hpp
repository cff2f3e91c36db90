// Records of the snippet library.
//
// Each record is stored as its compact JSON text under its own key; the member
// tables in library.cpp fix the JSON names, their order and what a reader does
// with a missing member (see kit.hpp for reading and writing).
//
// Thread-safety: plain values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/kit.hpp"

namespace mq::records {

// In which applications a group's abbreviations expand. The mode is `type`
// as a whole text: "-" a deny list, "@" an allow list, "^" never; any other
// text (new groups use "*") expands everywhere. `value` holds the
// applications a deny or allow list names.
struct ExpandIn {
  std::string type;
  std::vector<std::string> value;

  static const RecordDef& json_def();
  friend bool operator==(const ExpandIn&, const ExpandIn&) = default;
};

// A node of the library's tree of groups.
struct Group {
  std::string key;        // its own store key
  std::string super_key;  // the parent group's key
  std::string title;
  bool is_leaf = false;
  std::vector<std::string> children;  // sub-group and snippet keys, in order
  std::string description;
  std::string prefix;  // put before the abbreviations of the group's snippets
  ExpandIn expand_in;
  std::optional<std::string> expand_when;  // kept for the front end
  bool sync_enabled = true;                // false: cloud sync leaves the group out

  static const RecordDef& json_def();
  friend bool operator==(const Group&, const Group&) = default;
};

}  // namespace mq::records
