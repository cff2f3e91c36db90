/*
 * Sends a provider's token request and draws the access token out of the reply. Both exchanges
 * take the same path: post_form encodes the fields and parses the body, the caller logs a stripped
 * copy and rules out an `error` member, and only then does access_token look for the token. A
 * failure at any of these steps comes back as text, and no state is kept between calls.
 */
#include "oauth/exchange.hpp"

#include <utility>
#include <vector>

#include "base/log.hpp"
#include "net/http.hpp"
#include "records/kit.hpp"
#include "records/value.hpp"

namespace mq::oauth {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::oauth";

// A token answer is a few hundred bytes; anything near this is not one.
constexpr std::uint64_t kMaxAnswer = 1 << 20;

using Form = std::vector<std::pair<std::string_view, std::string_view>>;

// Names and values are encoded before joining, so an "&" or "=" inside a value cannot split a
// field: {"code", "a&b"} becomes code=a%26b. A space goes out as %20, not "+".
std::string form_body(const Form& form) {
  std::string body;
  for (const auto& [name, value] : form) {
    if (!body.empty()) body.push_back('&');
    body += percent_encode_unreserved(name);
    body.push_back('=');
    body += percent_encode_unreserved(value);
  }
  return body;
}

// The provider's answer as JSON, or the error text.
base::Result<records::Value, std::string> post_form(const OAuthSettings& settings, std::string url,
                                                    std::vector<net::Header> headers, const Form& form) {
  auto client = net::Client::create();
  if (!client) return base::unexpected("Request failed: " + client.error().message);
  headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  // request_limit is the only time limit set, so it must not be zero: the client requires a total
  // or a stall limit. Redirects::None keeps the form, client secret included, from being sent on
  // to another address; a redirect's own body is parsed like any other answer.
  net::Request request{.method = net::Method::Post,
                       .url = std::move(url),
                       .headers = std::move(headers),
                       .body = form_body(form),
                       .limits = {.total = settings.request_limit, .max_body = kMaxAnswer},
                       .redirects = net::Redirects::None};
  auto answer = client->send(request);
  if (!answer) {
    // A failure once the reply had begun is a body that could not be read.
    const char* prefix = answer.error().head ? "Failed to parse response: " : "Request failed: ";
    return base::unexpected(prefix + answer.error().message);
  }
  // The status is not looked at: a refusal with a JSON body must reach the caller, which finds its
  // `error` member.
  auto parsed = records::read_json<records::Value>(answer->body);
  if (!parsed) return base::unexpected("Failed to parse response: " + parsed.error().to_string());
  return std::move(parsed).value();
}

// The answer as JSON text without the members that carry tokens.
std::string loggable(records::Value answer) {
  // The parameter is a copy, so the caller's answer keeps its tokens.
  if (answer.is_object()) {
    answer.erase("access_token");
    answer.erase("refresh_token");
  }
  return records::write_json(answer);
}

// The token of an answer whose `error` member has been ruled out.
TokenResult access_token(const records::Value& answer) {
  if (answer.is_object()) {
    const auto token = answer.find("access_token");
    // A null or numeric token falls through to the failure below.
    if (token != answer.end() && token->is_string()) return token->get<std::string>();
  }
  return base::unexpected(std::string("No access_token in response"));
}

}  // namespace

TokenResult exchange_github_token(const OAuthSettings& settings, std::string_view code) {
  const OAuthClientSettings& client = settings.client;
  // The form holds views into the settings and `code`; they stay valid because post_form encodes
  // them before it returns.
  auto answer = post_form(settings, settings.github_web_base + "/login/oauth/access_token",
                          {{"Accept", "application/json"}},
                          {{"client_id", client.github_client_id},
                           {"client_secret", client.github_client_secret},
                           {"code", code}});
  if (!answer) return base::unexpected(std::move(answer).error());
  MQ_INFO(kTarget, "[OAuth] GitHub token response: {}", loggable(*answer));
  // An answer can parse well and still be a refusal. Without this test access_token would report
  // only a missing token and lose the provider's reason.
  if (answer->is_object() && answer->contains("error")) {
    return base::unexpected("OAuth error: " + records::write_json(answer->at("error")));
  }
  return access_token(*answer);
}

TokenResult exchange_gitee_token(const OAuthSettings& settings, std::string_view code) {
  const OAuthClientSettings& client = settings.client;
  auto answer = post_form(settings, settings.gitee_web_base + "/oauth/token", {},
                          {{"grant_type", "authorization_code"},
                           {"client_id", client.gitee_client_id},
                           {"client_secret", client.gitee_client_secret},
                           {"code", code},
                           {"redirect_uri", client.gitee_redirect_uri}});
  if (!answer) return base::unexpected(std::move(answer).error());
  MQ_INFO(kTarget, "[OAuth] Gitee token response: {}", loggable(*answer));
  if (answer->is_object() && answer->contains("error")) {
    const auto description = answer->find("error_description");
    // The end() test comes first because a missing description must not be dereferenced.
    const std::string detail = description != answer->end() && description->is_string()
                                   ? description->get<std::string>()
                                   : std::string("Unknown error");
    return base::unexpected("OAuth error: " + records::write_json(answer->at("error")) + " - " + detail);
  }
  return access_token(*answer);
}

}  // namespace mq::oauth
