// The usage rows: the statistics and the last expansion.
#include "commands/table.hpp"
#include "commands/usage.hpp"

namespace mq::commands {

void register_usage_commands(lib::CommandTable& table, ExpansionCommandServices& services) {
  using lib::CommandContext;
  using lib::Handler;
  using lib::Mode;
  using lib::StateParam;
  using records::CommandArgs;
  stats::StatsWorker& stats = services.stats;
  const hotkey::LastExpandedSlot& last = services.last_expanded;

  table.add({"get_usage_stats", Mode::Sync, {StateParam::Db}, {},
             Handler([&stats](const CommandContext& context, const CommandArgs& args) {
               return get_usage_stats(context.db(), stats.clock(), args);
             })});
  table.add({"reset_usage_stats", Mode::Sync, {StateParam::Db}, {},
             Handler([&stats](const CommandContext& context, const CommandArgs& args) {
               return reset_usage_stats(context.db(), stats, args);
             })});
  table.add({"get_last_expanded", Mode::Sync, {}, {},
             Handler([&last](const CommandContext&, const CommandArgs& args) { return get_last_expanded(last, args); })});
}

}  // namespace mq::commands
