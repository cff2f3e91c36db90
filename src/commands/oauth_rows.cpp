// The sign-in rows: the windows open on the main thread, where the
// command arrives; the code exchanges reach the provider, so they run on
// the runtime.
#include "commands/oauth.hpp"
#include "commands/table.hpp"

namespace mq::commands {

void register_oauth_commands(lib::CommandTable& table, oauth::OAuthSettings settings) {
  using lib::CommandContext;
  using lib::Mode;
  using records::CommandArgs;
  using Command = CommandResult (*)(db::Database&, const oauth::OAuthSettings&, const CommandArgs&);

  auto row = [&](std::string_view name, Command command) {
    table.add({name, Mode::Async, {lib::StateParam::Db}, {lib::args::text("code")},
               lib::Handler([settings, command](const CommandContext& context, const CommandArgs& args) {
                 return command(context.db(), settings, args);
               })});
  };
  using Open = CommandResult (*)(lib::AppHandle&, const oauth::OAuthSettings&);
  auto open_row = [&](std::string_view name, Open command) {
    table.add({name, Mode::Sync, {lib::StateParam::App}, {},
               lib::Handler([settings, command](const CommandContext& context, const CommandArgs&) {
                 return command(context.app(), settings);
               })});
  };
  open_row("open_github_oauth", open_github_oauth);
  open_row("open_gitee_oauth", open_gitee_oauth);
  row("exchange_github_code", exchange_github_code);
  row("exchange_gitee_code", exchange_gitee_code);
}

}  // namespace mq::commands
