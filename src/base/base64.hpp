// Standard base64 (RFC 4648 section 4: "+" and "/", "=" padding required)
// over libsodium, for images and files the front end hands over as text.
// Nothing else is accepted: no whitespace, no URL alphabet, no data-URL
// prefix.
//
// Thread-safety: pure functions.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace base {

// The bytes, or why the text is not base64: "Invalid symbol <byte>, offset
// <n>." for a character outside the alphabet, "Invalid padding or length"
// otherwise.
Result<std::vector<unsigned char>, std::string> decode_base64(std::string_view text);

// The padded base64 text of `bytes`.
std::string encode_base64(std::span<const unsigned char> bytes);

}  // namespace base
