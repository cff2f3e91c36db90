// The usage commands: the statistics of expansions and the last expansion.
//
//   command            mode  arguments  result
//   get_usage_stats    sync  db         UsageStats, or the load failure's text
//   reset_usage_stats  sync  db         null, or the store failure's text
//   get_last_expanded  sync             null before the first expansion, else
//                                       {snippetKey, fileKey, abbr, content}
//
// get_usage_stats only reads: the figures are derived at the clock's
// reading (stats/usage_stats.hpp). reset_usage_stats removes the record
// through the statistics worker, after the events already sent to it
// (stats/worker.hpp), and answers once it is gone.
//
// Thread-safety: as the statistics worker and the last-expansion slot.
#pragma once

#include "commands/command.hpp"
#include "db/database.hpp"
#include "hotkey/last_expanded.hpp"
#include "records/command_args.hpp"
#include "stats/worker.hpp"

namespace mq::commands {

CommandResult get_usage_stats(db::Database& db, const expansion::LocalClock& clock, const records::CommandArgs& args);
CommandResult reset_usage_stats(db::Database& db, stats::StatsWorker& worker, const records::CommandArgs& args);
CommandResult get_last_expanded(const hotkey::LastExpandedSlot& last, const records::CommandArgs& args);

}  // namespace mq::commands
