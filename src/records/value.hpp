// The program's one generic JSON value.
//
// Objects keep their members in ascending byte order of their names (a map
// ordered by std::less on std::string, which compares bytes as unsigned), so a
// document assembled as a Value comes out sorted at every level when written.
// Integers are held as unsigned 64-bit when not negative and as signed 64-bit
// when negative; everything else numeric is a double.
//
// Only the readers and writers of this module turn a Value into text or back:
// nlohmann's own parse and dump follow other rules (error texts, duplicate
// members, nesting limit, number forms) and are not used by the program.
//
// Thread-safety: a plain value.
#pragma once

#include <nlohmann/json.hpp>

namespace mq::records {

using Value = nlohmann::json;

}  // namespace mq::records
