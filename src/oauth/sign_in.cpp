/*
 * Builds the authorize addresses and reads the answer out of the addresses the window moves to.
 * new_state makes the random text that goes into an authorize address; on_navigation must be given
 * that same text, since a code counts only next to it. To read a query, query_of cuts it out and
 * parameter finds and decodes one member. Nothing is stored here, so the caller keeps the state
 * between the two steps.
 */
#include "oauth/sign_in.hpp"

#include <sodium.h>

#include <array>
#include <optional>

#include "base/log.hpp"

namespace mq::oauth {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::oauth";
constexpr std::size_t kStateBytes = 32;
constexpr std::size_t kLoggedCodeBytes = 8;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" decoded; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so "%4" at its end is copied unchanged; "%2F" gives 2
    // * 16 + 15 = 47, a "/".
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The query: after the first "?", up to the first "#" after it.
std::string_view query_of(std::string_view url) {
  const auto fragment = url.find('#');
  const auto mark = url.find('?');
  // A "?" after the "#" belongs to the fragment, so there is no query. For "h?code=a#x" mark is 1
  // and fragment 8, which leaves 6 characters, "code=a".
  if (mark == std::string_view::npos || (fragment != std::string_view::npos && mark > fragment)) return {};
  return url.substr(mark + 1, fragment == std::string_view::npos ? std::string_view::npos : fragment - mark - 1);
}

// The first parameter named exactly `name`, decoded.
std::optional<std::string> parameter(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const auto end = query.find('&');
    const std::string_view member = query.substr(0, end);
    const auto equals = member.find('=');
    const std::string_view key = member.substr(0, equals);
    // The query is split before decoding, so "%26" in a value stays part of it. A name without "="
    // is present but empty, unlike an absent one.
    if (percent_decode(key) == name) {
      return equals == std::string_view::npos ? std::string() : percent_decode(member.substr(equals + 1));
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::string_view without_query(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

}  // namespace

std::string new_state() {
  std::array<unsigned char, kStateBytes> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // 32 bytes make 43 characters, and the length macro adds one for the NUL that the resize below
  // cuts off.
  std::string text(sodium_base64_ENCODED_LEN(kStateBytes, kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), kVariant);
  text.resize(text.find('\0'));
  return text;
}

std::string github_authorize_url(const OAuthSettings& settings, std::string_view state) {
  // `state` goes in unencoded: new_state's alphabet of letters, digits, "-" and "_" needs no
  // escaping.
  return settings.github_web_base + "/login/oauth/authorize?client_id=" +
         percent_encode_unreserved(settings.client.github_client_id) + "&scope=gist&state=" + std::string(state);
}

std::string gitee_authorize_url(const OAuthSettings& settings, std::string_view state) {
  return settings.gitee_web_base + "/oauth/authorize?client_id=" +
         percent_encode_unreserved(settings.client.gitee_client_id) +
         "&redirect_uri=" + percent_encode_unreserved(settings.client.gitee_redirect_uri) +
         "&response_type=code&state=" + std::string(state);
}

Navigation on_navigation(std::string_view provider, std::string_view state, std::string_view url) {
  MQ_INFO(kTarget, "[OAuth] Navigation: {}", without_query(url));
  const std::string_view query = query_of(url);
  auto code = parameter(query, "code");
  // An absent state is an empty optional, which never equals a string. This comes before the
  // `error` test, so a matching code wins over it.
  if (code && !code->empty() && parameter(query, "state") == std::string(state)) {
    MQ_INFO(kTarget, "[OAuth] Got authorization code for {}: {}", provider,
            std::string_view(*code).substr(0, kLoggedCodeBytes));
    return {Navigation::Kind::Code, std::move(*code)};
  }
  if (parameter(query, "error")) {
    MQ_ERROR(kTarget, "[OAuth] OAuth error in URL: {}", url);
    return {Navigation::Kind::Error, {}};
  }
  return {};
}

}  // namespace mq::oauth
