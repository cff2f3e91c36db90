// The OAuth code exchange: an authorization code the sign-in window caught
// turned into an access token at the provider's token endpoint (an OAuth 2.0
// access-token request, form-encoded POST).
//
//   GitHub  POST {github_web_base}/login/oauth/access_token, Accept:
//           application/json; client_id, client_secret, code
//   Gitee   POST {gitee_web_base}/oauth/token; grant_type=authorization_code,
//           client_id, client_secret, code, redirect_uri
//
// The answer's body is read as JSON whatever its status. An object with an
// `error` member fails ("OAuth error: " and the value as JSON; Gitee adds
// " - " and `error_description` when it is a string, else "Unknown
// error"), tested before `access_token`, which must be a string ("No
// access_token in response"). A request that gets no answer within the
// settings' limit fails "Request failed: " with the client's text; a body
// that is not JSON, or is cut short, "Failed to parse response: ".
//
// The answer is logged without its `access_token` and `refresh_token`; the
// code and the client secret never reach the log.
//
// Thread-safety: any thread; each exchange has a client of its own.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "oauth/settings.hpp"

namespace mq::oauth {

using TokenResult = base::Result<std::string, std::string>;

TokenResult exchange_github_token(const OAuthSettings& settings, std::string_view code);
TokenResult exchange_gitee_token(const OAuthSettings& settings, std::string_view code);

}  // namespace mq::oauth
