/*
 * Adds to, reads and clears the store's sync log. Arguments are read before the store is called,
 * so a bad one changes nothing. The store hands back its whole list, and the limit is applied
 * here.
 */
#include "commands/sync_log.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "records/sync.hpp"

namespace mq::commands {
namespace {

constexpr const char* kTarget = "mirabelquill_lib::commands::sync";

}  // namespace

CommandResult add_sync_log(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto action, records::arg<std::string>(args, "add_sync_log", "action"));
  MQ_TRY(auto status, records::arg<std::string>(args, "add_sync_log", "status"));
  MQ_TRY(auto message, records::arg<std::string>(args, "add_sync_log", "message"));
  MQ_TRY(auto details, records::optional_arg<records::SyncLogDetails>(args, "add_sync_log", "details"));
  // Must stay above the next line, which moves `action` and `status` away.
  MQ_INFO(kTarget, "[Command] add_sync_log: {} - {}", action, status);
  return reply(db.add_sync_log(std::move(action), std::move(status), std::move(message), std::move(details)));
}

CommandResult get_sync_logs(db::Database& db, const records::CommandArgs& args) {
  MQ_TRY(auto limit, records::optional_arg<std::uint64_t>(args, "get_sync_logs", "limit"));
  MQ_INFO(kTarget, "[Command] get_sync_logs");
  auto logs = db.get_sync_logs();
  if (!logs) return base::unexpected(error_text(logs.error()));
  // Keeps the front of the list, which is the newest entries. The minimum is taken in 64 bits
  // before narrowing, and it stops resize from growing the list with blank entries: with 80
  // stored, no limit gives 50, a limit of 200 gives 80.
  logs->resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit.value_or(kDefaultSyncLogLimit), logs->size())));
  return records::write_json(*logs);
}

CommandResult clear_sync_logs(db::Database& db, const records::CommandArgs&) {
  MQ_INFO(kTarget, "[Command] clear_sync_logs");
  return reply(db.clear_sync_logs());
}

}  // namespace mq::commands
