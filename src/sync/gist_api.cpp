/*
 * Holds the parts both gist services build on: the configured addresses, the token-bearing HTTP
 * client, and the conversion of either service's gist into one neutral form. A client comes from
 * GistApiClient::create, and its requests then go through send, which applies the shared limits.
 * Transport failures become SyncErrors there, while judging the reply's status is left to the
 * caller, with api_error to describe an unexpected one.
 */
#include "sync/gist_api.hpp"

#include <chrono>
#include <utility>

#include "net/url.hpp"
#include "text/unicode.hpp"

#ifndef MQ_GITHUB_API_BASE
#error "MQ_GITHUB_API_BASE must be set by the build"
#endif
#ifndef MQ_GITEE_API_BASE
#error "MQ_GITEE_API_BASE must be set by the build"
#endif

namespace mq::sync {
namespace {

constexpr std::chrono::seconds kRequestTime{30};
constexpr std::uint64_t kMaxReplyBody = 64ull << 20;

}  // namespace

Endpoints default_endpoints() { return Endpoints{MQ_GITHUB_API_BASE, MQ_GITEE_API_BASE}; }

// Takes the record by value so that its texts can be moved out. File names are copied, because map
// keys are const.
template <records::GistService S>
Gist convert_gist(records::Gist<S> gist) {
  Gist out;
  out.id = std::move(gist.id);
  out.description = std::move(gist.description).value_or("");
  for (auto& [name, file] : gist.files) {
    out.files.emplace(name, GistFile{.type = std::move(file.type),
                                     .raw_url = std::move(file.raw_url),
                                     .size = file.size,
                                     .content = std::move(file.content).value_or("")});
  }
  out.html_url = std::move(gist.html_url);
  out.is_public = gist.is_public;
  out.updated_at = std::move(gist.updated_at);
  return out;
}

// The template's body is visible only here, so other files link against these two instantiations;
// a further service needs its own line.
template Gist convert_gist(records::GitHubGist gist);
template Gist convert_gist(records::GiteeGist gist);

SyncResult<GistApiClient> GistApiClient::create(std::string token) {
  if (token.empty()) return base::unexpected(records::SyncError::not_configured());
  auto client = net::Client::create();
  if (!client) return base::unexpected(records::SyncError::http(client.error().message));
  return GistApiClient(std::move(token), std::move(*client));
}

SyncResult<net::Response> GistApiClient::send(net::Method method, std::string url, std::vector<net::Header> headers,
                                              std::optional<std::string> body) {
  net::Request request{.method = method,
                       .url = std::move(url),
                       .headers = std::move(headers),
                       .body = std::move(body),
                       .limits = {.total = kRequestTime, .max_body = kMaxReplyBody}};
  auto reply = client_.send(request);
  // Only a request without a reply fails here. A reply with any status the client hands over is
  // passed on as a success.
  if (!reply) return base::unexpected(records::SyncError::http(std::move(reply).error().message));
  return std::move(*reply);
}

records::SyncError api_error(const net::Response& reply) {
  return records::SyncError::api(static_cast<std::uint16_t>(reply.status), text::utf8_lossy(reply.body));
}

std::string gist_path(std::string_view id) { return "/gists/" + net::percent_encode(id); }

}  // namespace mq::sync
