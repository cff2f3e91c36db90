// SipHash-1-3 (one compression round per block, three finalisation rounds)
// under the key whose two 64-bit halves are both zero: the program's content
// hash. The clipboard's duplicate lookup keys and the WebDAV backup's
// checksum are made of it, so its value for a given input must never change;
// each caller formats the number its own way.
//
// Thread-safety: a pure function.
#pragma once

#include <cstdint>
#include <string_view>

namespace base {

// The hash of `bytes` followed by the one byte `tail`.
std::uint64_t siphash13(std::string_view bytes, std::uint8_t tail);

}  // namespace base
