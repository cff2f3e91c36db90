// Who the program is to the two OAuth providers, and where they are.
//
// The client identifiers, secrets and the Gitee redirect address belong to
// the OAuth applications registered with GitHub and Gitee; they and the
// providers' web bases are build settings (MQ_GITHUB_WEB_BASE,
// MQ_GITEE_WEB_BASE, MQ_GITHUB_CLIENT_ID, MQ_GITHUB_CLIENT_SECRET,
// MQ_GITEE_CLIENT_ID, MQ_GITEE_CLIENT_SECRET, MQ_GITEE_REDIRECT_URI), never
// in the source; tests pass their own. A client secret is never logged.
//
// Thread-safety: plain values.
#pragma once

#include <chrono>
#include <string>

namespace mq::oauth {

struct OAuthClientSettings {
  std::string github_client_id;
  std::string github_client_secret;
  std::string gitee_client_id;
  std::string gitee_client_secret;
  std::string gitee_redirect_uri;
};

struct OAuthSettings {
  OAuthClientSettings client;
  std::string github_web_base;  // "https://github.com", no trailing "/"
  std::string gitee_web_base;   // "https://gitee.com"
  // The whole token request, as every other request of the program.
  std::chrono::milliseconds request_limit{std::chrono::seconds(30)};
};

// The build's settings.
OAuthSettings default_oauth_settings();

// Every byte but A-Z a-z 0-9 - . _ ~ as "%" and two upper-case hex digits.
std::string percent_encode_unreserved(std::string_view text);

}  // namespace mq::oauth
