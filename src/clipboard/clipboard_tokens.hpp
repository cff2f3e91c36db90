// The tokens by which the clipboard search index finds an item.
//
// A text is lower-cased whole first (the Unicode default full mapping in the
// root locale, text::to_lower), then walked by code point:
// - a run of ASCII letters and digits (a-z, 0-9) is one token;
// - a non-ASCII character with the Alphabetic property is a token of its
//   own, and with a non-ASCII Alphabetic neighbour before it also forms a
//   two-character token with that neighbour ("中文搜" gives 中, 文, 搜, 中文,
//   文搜), so that words of scripts without spaces are found by any one or
//   two of their characters;
// - anything else (spaces, punctuation, symbols, non-ASCII digits, marks
//   without the Alphabetic property, ill-formed bytes) only separates.
// Tokens never contain a NUL byte.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mq::db {

// Appends the tokens of `lowered` (a text already lower-cased) to `out` as
// views into it, in text order, duplicates included.
void append_tokens(std::string_view lowered, std::vector<std::string_view>& out);

// The distinct tokens of `text`, in ascending byte order.
std::vector<std::string> tokenize(std::string_view text);

}  // namespace mq::db
