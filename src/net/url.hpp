// Checking and building request addresses. Built from values that come
// from elsewhere (a token, an id read from a reply or a restored backup),
// each value is percent-encoded so that it stays exactly one path segment
// or one query value, whatever bytes it holds ("../user" cannot climb out of
// its path, "&" cannot start another parameter).
//
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mq::net {

// Every byte but A-Z a-z 0-9 - _ ~ as %XX with upper-case hex digits, so
// the text is safe as a path segment and as a query name or value. The dot,
// unreserved though it is, is encoded too: a segment "." or ".." would
// otherwise be resolved away (libcurl removes dot segments from paths).
std::string percent_encode(std::string_view text);

// None when `url` is an absolute address of a scheme libcurl knows, else
// the parser's message ("Malformed input to a URL function", ...).
std::optional<std::string> url_error(const std::string& url);

}  // namespace mq::net
