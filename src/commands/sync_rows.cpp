// The gist sync rows: all five reach the services, so they run on the
// runtime.
#include "commands/sync.hpp"
#include "commands/table.hpp"

namespace mq::commands {

// `endpoints` comes by value and is copied into every handler, so the rows do not depend on the
// caller's object after registration.
void register_sync_commands(lib::CommandTable& table, sync::Endpoints endpoints) {
  using lib::CommandContext;
  using lib::Handler;
  using lib::Mode;
  using lib::StateParam;
  using records::CommandArgs;
  using Command = CommandResult (*)(db::Database&, const sync::Endpoints&, const CommandArgs&);

  // Captures by reference, which is fine because it runs only within this function. The handler it
  // builds outlives the call and so copies `endpoints` and the function pointer instead.
  auto row = [&](std::string_view name, Command command) {
    table.add({name, Mode::Async, {StateParam::Db}, {},
               Handler([endpoints, command](const CommandContext& context, const CommandArgs& args) {
                 return command(context.db(), endpoints, args);
               })});
  };
  row("test_cloud_connection", test_cloud_connection);
  row("get_cloud_user", get_cloud_user);
  row("cloud_push", cloud_push);
  row("cloud_pull", cloud_pull);
  row("cloud_sync", cloud_sync);
}

}  // namespace mq::commands
