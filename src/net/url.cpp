/*
 * Encodes text for use inside an address, and checks a finished address with libcurl's own URL
 * parser.
 */
#include "net/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace mq::net {

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Unsigned, so that a byte of 0x80 or more cannot shift to a negative kHex index: 0xC3 gives
    // 12 and 3, hence "%C3".
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '_' || c == '~';
    if (unreserved) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::optional<std::string> url_error(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed) return std::string("out of memory");
  // With no flags set, a missing scheme is an error here, not guessed as with CURLU_GUESS_SCHEME.
  const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (code != CURLUE_OK) return std::string(curl_url_strerror(code));
  return std::nullopt;
}

}  // namespace mq::net
