/*
 * Runs the gist operations against the given store and endpoints and turns their results into
 * command answers. Each command logs its name first, so a call that later fails still leaves a
 * trace. Four of them pass their result through `answer`; the connection test makes its own answer
 * because it reads one kind of error as a valid result.
 */
#include "commands/sync.hpp"

#include "base/log.hpp"
#include "sync/cloud.hpp"

namespace mq::commands {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::commands::sync";

// Success becomes the record's JSON and failure the error's text, whatever record type T the
// operation returns.
template <class T>
CommandResult answer(const base::Result<T, records::SyncError>& result) {
  if (!result) return base::unexpected(result.error().to_string());
  return records::write_json(*result);
}

}  // namespace

CommandResult test_cloud_connection(db::Database& db, const sync::Endpoints& endpoints, const records::CommandArgs&) {
  MQ_INFO(kTarget, "[Command] test_cloud_connection");
  auto user = sync::get_cloud_user_info(db, endpoints);
  if (user) return std::string("true");
  // A refused sign-in is an answer to the question, so it gives false. Any other failure says
  // nothing about the token and stays an error.
  if (user.error().kind() == records::SyncError::Kind::AuthFailed) return std::string("false");
  return base::unexpected(user.error().to_string());
}

CommandResult get_cloud_user(db::Database& db, const sync::Endpoints& endpoints, const records::CommandArgs&) {
  MQ_INFO(kTarget, "[Command] get_cloud_user");
  return answer(sync::get_cloud_user_info(db, endpoints));
}

CommandResult cloud_push(db::Database& db, const sync::Endpoints& endpoints, const records::CommandArgs&) {
  MQ_INFO(kTarget, "[Command] cloud_push");
  return answer(sync::push_to_cloud(db, endpoints));
}

CommandResult cloud_pull(db::Database& db, const sync::Endpoints& endpoints, const records::CommandArgs&) {
  MQ_INFO(kTarget, "[Command] cloud_pull");
  return answer(sync::pull_from_cloud(db, endpoints));
}

CommandResult cloud_sync(db::Database& db, const sync::Endpoints& endpoints, const records::CommandArgs&) {
  MQ_INFO(kTarget, "[Command] cloud_sync");
  return answer(sync::full_sync(db, endpoints));
}

}  // namespace mq::commands
