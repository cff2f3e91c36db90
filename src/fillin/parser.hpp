// The fill-in template language: tokens between percent signs in a
// snippet's content, found, given values and rendered into the final text.
//
// A token is '%', a type word, an optional option part and a closing '%':
//   type words  filltext fillarea fillnote fillcheck fillmenu date clavier cv c s:
//   options     '&' and at least one character, up to the next '%' (line
//               breaks included), read as pairs "&key=value"
// Tokens are found left to right without overlap; anything else (an unknown
// word, a word followed by neither '&' nor '%', "&%", no closing '%') is
// plain text. The scanner is linear in the content's size.
//
// Positions (`start`, `end`, columns, the cursor offset) count characters,
// i.e. Unicode scalar values, never bytes or UTF-16 units. Lines are split
// at '\n'; a '\r' before it counts as a character of its line, so rows and
// columns stay exact in CRLF text too. (Bytes that are not UTF-8 count one
// character per lead byte with its continuation bytes, in every operation
// alike.)
//
// Options: for each key the first pair decides and later pairs are ignored,
// except the list keys "opt" (kept for menu tokens only) and "modifier"
// (clavier tokens only). A pair without '=' is ignored; a value is the text
// after the first '=', verbatim. "width" and "rows" are unsigned 32-bit
// decimals with an optional '+', "calc" a signed 32-bit decimal; anything
// else reads as absent. "isCheck" is true exactly for "1". Without "name"
// the name is "var_" and `start`.
//
// None of the operations fails or logs.
//
// Thread-safety: pure functions of their arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/fillin.hpp"

namespace mq::fillin {

// True when the content holds any of "%filltext", "%fillarea", "%fillnote",
// "%fillcheck", "%fillmenu" or "%date" (a plain text search): content that
// the fill-in form must ask values for. Cursor, clipboard, clavier and
// snippet tokens alone need no form.
bool has_fillin_variables(std::string_view content);

// The tokens of the content, in order, each without a value.
std::vector<records::FillInVariable> parse_variables(std::string_view content);

// Gives every clipboard token the clipboard text, when there is one (even an
// empty one); without it nothing changes.
void fill_clipboard_variables(std::vector<records::FillInVariable>& variables,
                              const std::optional<std::string>& clipboard);

struct RenderedContent {
  std::string text;
  // Characters from the first cursor token's place to the end of the text
  // (clavier tokens left in it included); none without a cursor token.
  std::optional<std::uint64_t> cursor_offset;
};

// Replaces each variable's characters [start, end) of the content, from the
// largest start down (list order among equal starts), by its value:
//   clavier            left in the text, for the executor to act on
//   note, cursor       nothing
//   check              when isCheck: info, then value, else default; else nothing
//   any other type     value (even an empty one), else default, else nothing
// Positions past the end of the text count as its end; an `end` below
// `start` replaces nothing and inserts at `start`.
RenderedContent render_content(std::string_view content, const std::vector<records::FillInVariable>& variables);

}  // namespace mq::fillin
