/*
 * Decodes, checks and rewrites UTF-8, with ICU doing the decoding, the property lookups and the
 * non-ASCII case mapping. Case changes go byte by byte for pure ASCII and through ICU otherwise.
 * The validity check and the lossy conversion share one scanner for the first ill-formed sequence,
 * so well-formed text is copied whole. The decoding loops walk a 32-bit index that the ICU macros
 * move on even over ill-formed bytes.
 */
#include "text/unicode.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace mq::text {
namespace {

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Offset of the first ill-formed sequence, or s.size(). Runs of ASCII, most
// of what is stored (keys, JSON syntax), are passed eight bytes at a time.
std::size_t first_ill_formed(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < length) {
    // A word with a high bit set leaves i at its start; one code point is decoded below and the
    // word test is tried again. With ten ASCII bytes, i jumps from 0 to 8 and the last two are
    // decoded singly.
    for (std::uint64_t word; length - i >= 8; i += 8) {
      std::memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ULL) break;
    }
    // The word loop can land exactly on the end, and U8_NEXT must not run with nothing left to
    // read.
    if (i == length) break;
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c < 0) return static_cast<std::size_t>(start);
  }
  return s.size();
}

}  // namespace

std::string to_lower(std::string_view utf8) {
  std::string out;
  if (is_ascii(utf8)) {
    // Within ASCII the Unicode mapping is exactly A-Z to a-z.
    out.resize(utf8.size());
    std::transform(utf8.begin(), utf8.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; });
    return out;
  }
  // Only a first guess, since the mapping may change the byte count: "İ" takes two bytes and its
  // lower-case form three. The sink appends, so out must still be empty here.
  out.reserve(utf8.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // "" names the root locale.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink, nullptr,
                            status);
  if (U_FAILURE(status)) return std::string(utf8);  // only on allocation failure or > 2 GiB input
  return out;
}

std::uint64_t char_count(std::string_view utf8) {
  // Continuation bytes have the form 10xxxxxx. For "é", bytes C3 A9, the mask gives C0 and 80, so
  // only the first is counted.
  return static_cast<std::uint64_t>(std::count_if(
      utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string to_upper(std::string_view utf8) {
  std::string out;
  if (is_ascii(utf8)) {
    out.resize(utf8.size());
    std::transform(utf8.begin(), utf8.end(), out.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; });
    return out;
  }
  out.reserve(utf8.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink, nullptr,
                            status);
  if (U_FAILURE(status)) return std::string(utf8);
  return out;
}

// The result points into the caller's bytes and is valid no longer than they are. For " a " begin
// becomes 1 and end 2; white space alone moves begin to the end and gives an empty view.
std::string_view trim_white_space(std::string_view utf8) {
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(p, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(p, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool is_utf8(std::string_view bytes) { return first_ill_formed(bytes) == bytes.size(); }

std::string utf8_lossy(std::string_view bytes) {
  std::size_t bad = first_ill_formed(bytes);
  if (bad == bytes.size()) return std::string(bytes);

  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  // Everything before bad is known to be well-formed, so decoding starts there. The bytes 61 FF 62
  // give bad = 1, then one three-byte replacement, then the last byte: five bytes in all.
  std::string out(bytes.substr(0, bad));
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  auto i = static_cast<int32_t>(bad);
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // Ill-formed: c < 0 and i has moved past the maximal subpart.
    U8_NEXT(p, i, length, c);
    if (c < 0) {
      out += kReplacement;
    } else {
      out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

std::string debug_quote(std::string_view utf8) {
  std::string out = "\"";
  out.reserve(utf8.size() + 2);
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, length, c);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0) {
      out += "\\u{fffd}";
      continue;
    }
    // ICU counts the plain space among the space separators, so without this test it would be
    // escaped below.
    if (c == ' ') {
      out += ' ';
      continue;
    }
    switch (u_charType(c)) {
      case U_CONTROL_CHAR:
      case U_FORMAT_CHAR:
      case U_SURROGATE:
      case U_PRIVATE_USE_CHAR:
      case U_UNASSIGNED:
      case U_LINE_SEPARATOR:
      case U_PARAGRAPH_SEPARATOR:
      case U_SPACE_SEPARATOR:
        fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
        break;
      default: out.append(utf8.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

std::optional<char32_t> next_code_point(std::string_view utf8, std::size_t& pos) {
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  auto i = static_cast<int32_t>(pos);
  UChar32 c;
  U8_NEXT(p, i, static_cast<int32_t>(utf8.size()), c);
  // Stored before the check, so that a caller's loop moves past ill-formed bytes too instead of
  // stalling on them.
  pos = static_cast<std::size_t>(i);
  if (c < 0) return std::nullopt;
  return static_cast<char32_t>(c);
}

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

}  // namespace mq::text
