// The sign-in commands: the windows (oauth/sign_in_window.hpp) and the
// code exchange (oauth/exchange.hpp).
//
//   command              mode   state  arguments  result
//   open_github_oauth    sync   app    -          null; the code comes as an
//   open_gitee_oauth     sync   app    -          event ("oauth-github-code")
//   exchange_github_code async  db     code       the access token, stored as
//   exchange_gitee_code  async  db     code       githubToken / giteeToken
//
// A failed exchange stores nothing (an earlier token stays); a token that
// cannot be stored is not answered, the store's text is.
//
// Thread-safety: as the store handle and the application handle.
#pragma once

#include "commands/command.hpp"
#include "db/database.hpp"
#include "lib/app_handle.hpp"
#include "oauth/settings.hpp"
#include "records/command_args.hpp"

namespace mq::commands {

CommandResult open_github_oauth(lib::AppHandle& app, const oauth::OAuthSettings& settings);
CommandResult open_gitee_oauth(lib::AppHandle& app, const oauth::OAuthSettings& settings);

CommandResult exchange_github_code(db::Database& db, const oauth::OAuthSettings& settings,
                                   const records::CommandArgs& args);
CommandResult exchange_gitee_code(db::Database& db, const oauth::OAuthSettings& settings,
                                  const records::CommandArgs& args);

}  // namespace mq::commands
