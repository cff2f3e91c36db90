// Unicode text helpers over ICU: the default lower-case mapping, the lossy
// reading of bytes as UTF-8, the quoted form of a text in diagnostics, and
// code point decoding and properties.
//
// Lower-casing always uses the root locale, never the process locale, so a
// search gives the same result on every machine (no Turkish dotless i, no
// Lithuanian dot rules). It is the full mapping of whole texts: one character
// may become several ("İ" becomes "i̇"), and a capital sigma at the end of a
// word becomes the final form "ς".
//
// Thread-safety: pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mq::text {

// `utf8` with the Unicode default lower-case mapping applied.
std::string to_lower(std::string_view utf8);

// `utf8` with the Unicode default upper-case mapping applied (root locale,
// full mapping: "ß" becomes "SS").
std::string to_upper(std::string_view utf8);

// `utf8` without the characters of the Unicode White_Space property at either
// end.
std::string_view trim_white_space(std::string_view utf8);

// Whether `bytes` are well-formed UTF-8 (utf8_lossy gives them back as they
// are).
bool is_utf8(std::string_view bytes);

// `bytes` as UTF-8 text: every ill-formed sequence is replaced by U+FFFD, one
// replacement per maximal ill-formed subpart (the Unicode and WHATWG rule).
// Well-formed input comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// The number of characters (Unicode scalar values) of well-formed `utf8`:
// the bytes that do not continue a sequence.
std::uint64_t char_count(std::string_view utf8);

// `utf8` between double quotes as diagnostics (log lines, error debug texts)
// show it: a backslash before '"' and '\'; \n, \r, \t and \0 for those
// characters; \u{hex} for every other character that cannot be printed:
// controls, format characters (bidirectional overrides among them),
// separators other than the space, surrogates, private-use and unassigned
// code points. An ill-formed sequence shows as \u{fffd}. Everything else, the
// printable range of Unicode, stays as it is.
std::string debug_quote(std::string_view utf8);

// Decodes the code point that starts at byte `pos` of `utf8` and moves `pos`
// past it; an ill-formed sequence gives none and moves `pos` past its
// maximal subpart. `pos` must be below utf8.size().
std::optional<char32_t> next_code_point(std::string_view utf8, std::size_t& pos);

// True when `c` has the Unicode Alphabetic property.
bool is_alphabetic(char32_t c);

}  // namespace mq::text
