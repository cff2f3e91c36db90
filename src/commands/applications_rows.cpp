// The installed-applications rows: the list the group rules pick from, and
// its rescan.
#include "base/log.hpp"
#include "commands/table.hpp"

namespace mq::commands {
namespace {

// The same log target as the other application commands, so their lines filter together.
constexpr std::string_view kTarget = "mirabelquill_lib::commands::app";

}  // namespace

// Both handlers keep a reference to `apps`, which must outlive the table.
void register_application_list_commands(lib::CommandTable& table, applications::AppList& apps) {
  using lib::CommandContext;
  using lib::Handler;
  using lib::Mode;
  using records::CommandArgs;

  table.add({"get_app_list", Mode::Sync, {}, {}, Handler([&apps](const CommandContext&, const CommandArgs&) {
               MQ_DEBUG(kTarget, "[Command] get_app_list");
               return lib::CommandResult(records::write_json(apps.get()));
             })});
  table.add({"refresh_app_cache", Mode::Sync, {}, {},
             Handler([&apps](const CommandContext&, const CommandArgs&) {
               MQ_INFO(kTarget, "[Command] refresh_app_cache");
               // The answer does not carry the new list: null says only that the rescan was asked
               // for, and get_app_list has to be called again to read the result.
               apps.refresh_in_background();
               return lib::CommandResult(std::string("null"));
             })});
}

}  // namespace mq::commands
