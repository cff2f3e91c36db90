// The sync history's rows.
#include "commands/sync_log.hpp"
#include "commands/table.hpp"

namespace mq::commands {

// The commands need nothing but the store, so with_db wraps each function directly and no service
// is captured.
void register_sync_log_commands(lib::CommandTable& table) {
  using lib::Mode;
  using namespace lib::args;
  const std::vector<lib::StateParam> db = {lib::StateParam::Db};

  // `details` is marked optional here just as add_sync_log reads it with optional_arg; the two
  // must agree.
  table.add({"add_sync_log", Mode::Sync, db,
             {text("action"), text("status"), text("message"), optional(record("details", "SyncLogDetails"))},
             with_db<add_sync_log>()});
  table.add({"get_sync_logs", Mode::Sync, db, {optional(u64("limit"))}, with_db<get_sync_logs>()});
  table.add({"clear_sync_logs", Mode::Sync, db, {}, with_db<clear_sync_logs>()});
}

}  // namespace mq::commands
