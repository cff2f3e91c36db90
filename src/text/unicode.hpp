// Unicode text helpers over ICU: the default lower-case mapping, the lossy
// reading of bytes as UTF-8 and the quoted form of a text in diagnostics.
//
// Lower-casing always uses the root locale, never the process locale, so a
// search gives the same result on every machine (no Turkish dotless i, no
// Lithuanian dot rules). It is the full mapping of whole texts: one character
// may become several ("İ" becomes "i̇"), and a capital sigma at the end of a
// word becomes the final form "ς".
//
// Thread-safety: pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace mq::text {

// `utf8` with the Unicode default lower-case mapping applied.
std::string to_lower(std::string_view utf8);

// `bytes` as UTF-8 text: every ill-formed sequence is replaced by U+FFFD, one
// replacement per maximal ill-formed subpart (the Unicode and WHATWG rule).
// Well-formed input comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// `utf8` between double quotes as diagnostics (log lines, error debug texts)
// show it: a backslash before '"' and '\'; \n, \r, \t and \0 for those
// characters; \u{hex} for every other character that cannot be printed:
// controls, format characters (bidirectional overrides among them),
// separators other than the space, surrogates, private-use and unassigned
// code points. An ill-formed sequence shows as \u{fffd}. Everything else, the
// printable range of Unicode, stays as it is.
std::string debug_quote(std::string_view utf8);

}  // namespace mq::text
