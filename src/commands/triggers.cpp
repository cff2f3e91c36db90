/*
 * Answers with the trigger list as JSON, either as it stands or after a rebuild, both through
 * list_json.
 */
#include "commands/triggers.hpp"

#include <string>

#include "db/trigger.hpp"
#include "records/kit.hpp"

namespace mq::commands {
namespace {

// The compact JSON array of the list's entries.
std::string list_json(const db::TriggerList& list) {
  std::string out = "[";
  for (const records::TriggerEntry& entry : list) {
    // A length above 1 means an entry already follows the opening bracket; an empty list gives
    // "[]".
    if (out.size() > 1) out += ',';
    records::write_json(entry, out);
  }
  out += ']';
  return out;
}

}  // namespace

CommandResult get_triggers(db::Database& db, const records::CommandArgs&) { return list_json(*db::get_triggers(db)); }

CommandResult reset_triggers(db::Database& db, const records::CommandArgs&) {
  auto list = db::reset_triggers(db);
  if (!list) return base::unexpected(list.error().to_string());
  // The first dereference opens the result, the second reaches the list it holds.
  return list_json(**list);
}

}  // namespace mq::commands
