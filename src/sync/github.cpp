/*
 * Talks to the GitHub gist API through a GistApiClient and converts replies to the types shared
 * with the Gitee side. The token travels in the Authorization header built by with_api_headers,
 * and requests with a JSON body add a content type to that set. The listing supplies only ids
 * here: list_all_gists fetches each gist again through get_gist. Statuses are checked before a
 * body is decoded, with 401 mapped to auth_failed and a 404 on a single gist to remote_not_found,
 * except when deleting.
 */
#include "sync/github.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

#include "base/log.hpp"

namespace mq::sync::github {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::sync::github";
// Also decides when the listing ends, so the request and the short-page test must use the same
// number.
constexpr std::uint32_t kPageSize = 100;

// What an HTTP header value may not hold (tab is allowed).
bool valid_header_value(std::string_view value) {
  for (const char ch : value) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would be negative, fall under
    // the first range and be rejected.
    const auto c = static_cast<unsigned char>(ch);
    // The gap between the two ranges is 0x09, the tab. Line feed (0x0A) and carriage return (0x0D)
    // fall in the second range, so a value cannot break into another header.
    if ((c <= 0x08) || (c >= 0x0A && c <= 0x1F) || c == 0x7F) return false;
  }
  return true;
}

// For requests that send JSON; reads and the bodiless delete use with_api_headers directly.
std::vector<net::Header> json_body_headers(std::string_view token) {
  auto headers = with_api_headers(token);
  headers.push_back({"Content-Type", "application/json"});
  return headers;
}

records::CreateGistRequest create_body(const std::string& description, bool is_public, const FileMap& files) {
  records::CreateGistRequest body{.description = description, .is_public = is_public, .files = {}};
  for (const auto& [name, content] : files) body.files.emplace(name, records::GistFileContent{content});
  return body;
}

records::UpdateGistRequest update_body(const std::string& description, const FileMap& files) {
  records::UpdateGistRequest body{.description = description, .files = {}};
  for (const auto& [name, content] : files) {
    // An empty optional marks the file for removal, while a value replaces its content.
    body.files.emplace(name, content ? std::optional(records::GistFileUpdate{*content}) : std::nullopt);
  }
  return body;
}

}  // namespace

std::vector<net::Header> with_api_headers(std::string_view token) {
  std::vector<net::Header> headers;
  std::string authorization = fmt::format("Bearer {}", token);
  // A token with, say, a line feed in it leaves the Authorization header out and the other three
  // in place. The request is still sent, so the problem shows up as the server's reply rather than
  // as a local error.
  if (valid_header_value(authorization)) headers.push_back({"Authorization", std::move(authorization)});
  headers.push_back({"Accept", "application/vnd.github+json"});
  headers.push_back({"User-Agent", "MirabelQuill/2.0"});
  headers.push_back({"X-GitHub-Api-Version", "2022-11-28"});
  return headers;
}

SyncResult<records::GitHubGist> get_gist(GistApiClient& client, const std::string& base, std::string_view id) {
  MQ_TRY(auto reply, client.send(net::Method::Get, base + gist_path(id), with_api_headers(client.token())));
  if (reply.status == 200) return decode_reply<records::GitHubGist>(reply);
  if (reply.status == 401) return base::unexpected(records::SyncError::auth_failed());
  if (reply.status == 404) return base::unexpected(records::SyncError::remote_not_found());
  return base::unexpected(api_error(reply));
}

// Costs one request per page plus one per gist: 250 gists take 3 listing requests (100, 100 and 50
// entries) and 250 single ones.
SyncResult<std::vector<Gist>> list_all_gists(GistApiClient& client, const std::string& base) {
  std::vector<Gist> gists;
  for (std::uint32_t page = 1;; ++page) {
    MQ_TRY(auto reply, client.send(net::Method::Get, fmt::format("{}/gists?page={}&per_page={}", base, page, kPageSize),
                                   with_api_headers(client.token())));
    if (reply.status == 401) return base::unexpected(records::SyncError::auth_failed());
    if (reply.status != 200) return base::unexpected(api_error(reply));
    MQ_TRY(auto listed, decode_reply<std::vector<records::GitHubGist>>(reply));
    for (const auto& entry : listed) {
      auto gist = get_gist(client, base, entry.id);
      // One gist that cannot be fetched is logged and skipped instead of failing the listing. The
      // result can therefore be shorter than the account's list, and an absent gist is no proof
      // that it was deleted.
      if (!gist) {
        MQ_WARN(kTarget, "[GitHub] Failed to fetch gist {}: {}", entry.id, gist.error().to_string());
        continue;
      }
      gists.push_back(convert_gist(std::move(*gist)));
    }
    // Counts the listed entries, not the gists kept. A full page with 3 failed fetches adds 97
    // gists but still leads to the next page.
    if (listed.size() < kPageSize) return gists;
  }
}

SyncResult<records::GiteeUser> get_user(GistApiClient& client, const std::string& base) {
  MQ_TRY(auto reply, client.send(net::Method::Get, base + "/user", with_api_headers(client.token())));
  if (reply.status == 401) return base::unexpected(records::SyncError::auth_failed());
  if (reply.status != 200) return base::unexpected(api_error(reply));
  MQ_TRY(auto user, decode_reply<records::GitHubUser>(reply));
  // Returned as GiteeUser so that callers handle one user type for both services.
  return records::GiteeUser{std::move(user.login), std::move(user.email), std::move(user.avatar_url)};
}

SyncResult<Gist> Service::create_gist(const std::string& description, bool is_public, const FileMap& files) {
  MQ_TRY(auto reply, client_.send(net::Method::Post, base_ + "/gists", json_body_headers(client_.token()),
                                  records::write_json(create_body(description, is_public, files))));
  // Only 201 counts as created here, whereas the Gitee side also accepts 200.
  if (reply.status == 201) {
    MQ_TRY(auto gist, decode_reply<records::GitHubGist>(reply));
    return convert_gist(std::move(gist));
  }
  if (reply.status == 401) return base::unexpected(records::SyncError::auth_failed());
  return base::unexpected(api_error(reply));
}

SyncResult<Gist> Service::update_gist(const std::string& id, const std::string& description, const FileMap& files) {
  MQ_TRY(auto reply, client_.send(net::Method::Patch, base_ + gist_path(id), json_body_headers(client_.token()),
                                  records::write_json(update_body(description, files))));
  if (reply.status == 200) {
    MQ_TRY(auto gist, decode_reply<records::GitHubGist>(reply));
    return convert_gist(std::move(gist));
  }
  if (reply.status == 401) return base::unexpected(records::SyncError::auth_failed());
  // Lets callers tell a gist that no longer exists from a request that failed.
  if (reply.status == 404) return base::unexpected(records::SyncError::remote_not_found());
  return base::unexpected(api_error(reply));
}

SyncResult<void> Service::delete_gist(const std::string& id) {
  MQ_TRY(auto reply, client_.send(net::Method::Delete, base_ + gist_path(id), with_api_headers(client_.token())));
  // A gist that is already gone counts as deleted, so a repeated delete does not fail.
  if (reply.status == 204 || reply.status == 404) return {};
  if (reply.status == 401) return base::unexpected(records::SyncError::auth_failed());
  return base::unexpected(api_error(reply));
}

}  // namespace mq::sync::github
