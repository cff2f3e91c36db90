// Placeholders: the double-brace names in a snippet's content that stand for
// the clipboard text, the selected text and the local date and time.
//
// expand_placeholders goes through the 17 names below in this fixed order,
// replacing every occurrence of one (left to right, without overlap) before
// looking for the next, each step working on the result of the one before.
// So a name brought in by the clipboard or selection text is expanded when
// its own step comes later, and never when it has already passed:
//
//   {{.MIRABELQUILL_CLIPBOARD}}  the clipboard text in Base64 (encode_optional_base64)
//   {{clipboard}} {{selection}}  the texts as they are; empty when absent
//   {{datetime}}                 2025-03-07 09:05:02
//   {{date}}                     2025-03-07
//   {{time}}                     09:05:02
//   {{timestamp}}                1741309502 (Unix seconds, floored)
//   {{year}} {{month}} {{day}} {{hour}} {{minute}} {{second}}   2025 03 07 09 05 02
//   {{weekday}} {{weekday_short}}                                Friday Fri
//   {{iso_date}}                 2025-03-07
//   {{iso_datetime}}             2025-03-07T09:05:02.250+08:00 (RFC 3339: a
//                                fraction of 0, 3, 6 or 9 digits; +00:00 at UTC)
//
// Every date and time comes from one reading of the local clock. Names are
// case-sensitive and take no blanks; any other double-brace text stays as it
// is written. Text without "{{" comes back unchanged and the clock is not
// read. Time is linear in the sizes of the text and the result.
//
// Thread-safety: pure functions of their arguments and the clock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "expansion/clock.hpp"

namespace mq::expansion {

// The texts that placeholders (and script headers) insert.
struct PlaceholderContext {
  std::optional<std::string> clipboard;
  std::optional<std::string> selection;
};

std::string expand_placeholders(std::string_view text, const PlaceholderContext& context, const LocalClock& clock);

// The UTF-8 bytes of `text` in standard Base64 (RFC 4648 alphabet, '='
// padding, no line breaks); empty for an absent or empty text.
std::string encode_optional_base64(const std::optional<std::string>& text);

// `text` with every occurrence of `from` (not empty) replaced by `to`, left
// to right without overlap; inserted text is not searched again.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace mq::expansion
