// The sign-in commands' exchange half (oauth/exchange.hpp):
//
//   command              mode   state  arguments  result
//   exchange_github_code async  db     code       the access token, stored as
//   exchange_gitee_code  async  db     code       githubToken / giteeToken
//
// A failed exchange stores nothing (an earlier token stays); a token that
// cannot be stored is not answered, the store's text is.
//
// Thread-safety: as the store handle.
#pragma once

#include "commands/command.hpp"
#include "db/database.hpp"
#include "oauth/settings.hpp"
#include "records/command_args.hpp"

namespace mq::commands {

CommandResult exchange_github_code(db::Database& db, const oauth::OAuthSettings& settings,
                                   const records::CommandArgs& args);
CommandResult exchange_gitee_code(db::Database& db, const oauth::OAuthSettings& settings,
                                  const records::CommandArgs& args);

}  // namespace mq::commands
