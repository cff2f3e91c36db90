/*
 * Talks to the Gitee gist API through a GistApiClient and converts replies to the common Gist.
 * Each call builds its URL or JSON body with the client's token, sends it, checks the status and
 * only then decodes the body, so an error reply is never read as a gist. A 401 becomes
 * auth_failed, a 404 has its own meaning for update and delete, and other unexpected statuses go
 * through api_error.
 */
#include "sync/gitee.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

#include "base/log.hpp"
#include "net/url.hpp"

namespace mq::sync::gitee {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::sync::gitee";
// Serves both as the requested page size and as the test for the last page, so the two must stay
// equal.
constexpr std::uint32_t kPageSize = 20;

// Lists names and removals but no contents, which keeps snippet text out of the debug log.
std::string files_debug_list(const FileMap& files) {
  std::string out = "[";
  for (const auto& [name, content] : files) {
    // A size above 1 means something already follows the opening bracket, so a comma is due.
    if (out.size() > 1) out += ", ";
    out += fmt::format("{}{}", name, content ? "" : " (removed)");
  }
  return out + "]";
}

}  // namespace

std::vector<net::Header> json_headers() { return {{"Content-Type", "application/json"}}; }

// Collects pages until one is short. With 45 gists the pages hold 20, 20 and 5, so three requests
// are made; with 40 the third page is empty and ends the loop. A failure on any page drops what
// was collected, so callers get a full listing or an error.
SyncResult<std::vector<Gist>> list_all_gists(GistApiClient& client, const std::string& base) {
  // Encoded because a character such as "&" would otherwise end the query value early.
  const std::string token = net::percent_encode(client.token());
  std::vector<Gist> gists;
  for (std::uint32_t page = 1;; ++page) {
    MQ_TRY(auto reply, client.send(net::Method::Get,
                                   fmt::format("{}/gists?access_token={}&page={}&per_page={}", base, token, page,
                                               kPageSize),
                                   json_headers()));
    if (reply.status == 401) return base::unexpected(records::SyncError::auth_failed());
    if (reply.status != 200) return base::unexpected(api_error(reply));
    MQ_TRY(auto listed, decode_reply<std::vector<records::GiteeGist>>(reply));
    const std::size_t count = listed.size();
    for (auto& gist : listed) gists.push_back(convert_gist(std::move(gist)));
    if (count < kPageSize) return gists;
  }
}

SyncResult<records::GiteeUser> get_user(GistApiClient& client, const std::string& base) {
  MQ_TRY(auto reply, client.send(net::Method::Get,
                                 fmt::format("{}/user?access_token={}", base, net::percent_encode(client.token())),
                                 json_headers()));
  if (reply.status == 401) return base::unexpected(records::SyncError::auth_failed());
  if (reply.status != 200) return base::unexpected(api_error(reply));
  return decode_reply<records::GiteeUser>(reply);
}

SyncResult<Gist> Service::create_gist(const std::string& description, bool is_public, const FileMap& files) {
  records::GiteeCreateGistRequest body{
      .access_token = client_.token(), .description = description, .is_public = is_public, .files = {}};
  for (const auto& [name, content] : files) body.files.emplace(name, records::GistFileContent{content});
  MQ_TRY(auto reply, client_.send(net::Method::Post, base_ + "/gists", json_headers(), records::write_json(body)));
  if (reply.status == 200 || reply.status == 201) {
    MQ_TRY(auto gist, decode_reply<records::GiteeGist>(reply));
    return convert_gist(std::move(gist));
  }
  if (reply.status == 401) return base::unexpected(records::SyncError::auth_failed());
  return base::unexpected(api_error(reply));
}

SyncResult<Gist> Service::update_gist(const std::string& id, const std::string& description, const FileMap& files) {
  records::GiteeUpdateGistRequest body{.access_token = client_.token(), .description = description, .files = {}};
  for (const auto& [name, content] : files) {
    // An empty optional stands for removing the file; a file left out of the map is not mentioned
    // in the request at all.
    body.files.emplace(name, content ? std::optional(records::GistFileUpdate{*content}) : std::nullopt);
  }
  MQ_DEBUG(kTarget, "[Gitee] update_gist files: {}", files_debug_list(files));
  MQ_TRY(auto reply, client_.send(net::Method::Patch, base_ + gist_path(id), json_headers(), records::write_json(body)));
  if (reply.status == 200) {
    MQ_TRY(auto gist, decode_reply<records::GiteeGist>(reply));
    return convert_gist(std::move(gist));
  }
  if (reply.status == 401) return base::unexpected(records::SyncError::auth_failed());
  // Kept apart from other errors so that callers can tell a vanished gist from a failed request.
  if (reply.status == 404) return base::unexpected(records::SyncError::remote_not_found());
  return base::unexpected(api_error(reply));
}

SyncResult<void> Service::delete_gist(const std::string& id) {
  // This DELETE has a body because the token travels there.
  MQ_TRY(auto reply, client_.send(net::Method::Delete, base_ + gist_path(id), json_headers(),
                                  records::write_json(records::GiteeTokenBody{client_.token()})));
  // A 404 means the gist is already gone, which is the wanted result, so repeating a delete
  // succeeds.
  if (reply.status == 200 || reply.status == 204 || reply.status == 404) return {};
  if (reply.status == 401) return base::unexpected(records::SyncError::auth_failed());
  return base::unexpected(api_error(reply));
}

}  // namespace mq::sync::gitee
