/*
 * Runs both halves of a sign-in for two providers: opening the authorize window, then trading the
 * returned code for a token. The providers share the helpers opened and stored, so their commands
 * differ only in the oauth function called and the database setter passed on.
 */
#include "commands/oauth.hpp"

#include "base/log.hpp"
#include "oauth/exchange.hpp"
#include "oauth/sign_in_window.hpp"

namespace mq::commands {
namespace {

constexpr const char* kTarget = "mirabelquill_lib::commands::oauth";

// The setter comes as a member pointer, which lets one function fill either provider's token.
CommandResult stored(const base::Result<std::string, std::string>& token,
                     records::DbResult<void> (db::Database::*store)(std::optional<std::string>), db::Database& db) {
  if (!token) return base::unexpected(token.error());
  // Saving comes before answering, so a caller that receives a token knows it was also stored.
  if (auto saved = (db.*store)(*token); !saved) return base::unexpected(error_text(saved.error()));
  return records::write_json(*token);
}

// Success carries no value to pass on, so the answer is JSON null.
CommandResult opened(const oauth::OpenResult& result) {
  if (!result) return base::unexpected(result.error());
  return std::string("null");
}

}  // namespace

CommandResult open_github_oauth(lib::AppHandle& app, const oauth::OAuthSettings& settings) {
  MQ_INFO(kTarget, "[Command] open_github_oauth");
  return opened(oauth::open_github_authorize(app, settings));
}

CommandResult open_gitee_oauth(lib::AppHandle& app, const oauth::OAuthSettings& settings) {
  MQ_INFO(kTarget, "[Command] open_gitee_oauth");
  return opened(oauth::open_gitee_authorize(app, settings));
}

CommandResult exchange_github_code(db::Database& db, const oauth::OAuthSettings& settings,
                                   const records::CommandArgs& args) {
  MQ_TRY(auto code, records::arg<std::string>(args, "exchange_github_code", "code"));
  // Only the command's name is logged; the code is a credential and stays out of the log.
  MQ_INFO(kTarget, "[Command] exchange_github_code");
  return stored(oauth::exchange_github_token(settings, code), &db::Database::set_github_token, db);
}

CommandResult exchange_gitee_code(db::Database& db, const oauth::OAuthSettings& settings,
                                  const records::CommandArgs& args) {
  MQ_TRY(auto code, records::arg<std::string>(args, "exchange_gitee_code", "code"));
  MQ_INFO(kTarget, "[Command] exchange_gitee_code");
  return stored(oauth::exchange_gitee_token(settings, code), &db::Database::set_gitee_token, db);
}

}  // namespace mq::commands
