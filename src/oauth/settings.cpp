/*
 * Fills the OAuth settings from build macros and encodes text for queries and form bodies.
 */
#include "oauth/settings.hpp"

namespace mq::oauth {

OAuthSettings default_oauth_settings() {
  // request_limit is not named here, so it keeps its default of 30 seconds.
  return {.client = {.github_client_id = MQ_GITHUB_CLIENT_ID,
                     .github_client_secret = MQ_GITHUB_CLIENT_SECRET,
                     .gitee_client_id = MQ_GITEE_CLIENT_ID,
                     .gitee_client_secret = MQ_GITEE_CLIENT_SECRET,
                     .gitee_redirect_uri = MQ_GITEE_REDIRECT_URI},
          .github_web_base = MQ_GITHUB_WEB_BASE,
          .gitee_web_base = MQ_GITEE_WEB_BASE};
}

std::string percent_encode_unreserved(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The dot stays as it is, unlike in net::percent_encode: "a.b/c" gives "a.b%2Fc" here and
    // "a%2Eb%2Fc" there.
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      // The high four bits come first: a space, 0x20, gives "%20".
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace mq::oauth
