// The 64-bit header word of an IO buffer: its whole claim state in one
// atomic, so that claiming space, counting writers in and out, and sealing
// are each one compare-and-swap of the whole word.
//
//   bits 0..23   offset     bytes claimed so far
//   bits 24..30  n_writers  claims taken and not yet finished (0..127)
//   bit 31       sealed     no more claims; the buffer will be written
//   bit 32       maxed      last buffer of its segment: pad to the end
//   bits 33..63  salt       advanced at every reset, so that successive
//                           buffers never carry equal words
//
// Thread-safety: pure functions on word values.
#pragma once

#include <cstdint>

#include "vellum/invariant.hpp"

namespace vellum::header {

using Header = uint64_t;

inline constexpr uint64_t kOffsetBits = 24;
inline constexpr uint64_t kMaxOffset = (uint64_t{1} << kOffsetBits) - 1;
inline constexpr uint64_t kMaxWriters = 0x7F;
inline constexpr uint64_t kOneWriter = uint64_t{1} << 24;
inline constexpr uint64_t kSealedBit = uint64_t{1} << 31;
inline constexpr uint64_t kMaxedBit = uint64_t{1} << 32;
inline constexpr uint64_t kSaltUnit = uint64_t{1} << 33;
inline constexpr uint64_t kSaltMask = 0xFFFF'FFFE'0000'0000;

constexpr uint64_t offset(Header h) { return h & kMaxOffset; }
constexpr uint64_t n_writers(Header h) { return (h >> 24) & kMaxWriters; }
constexpr bool is_sealed(Header h) { return (h & kSealedBit) != 0; }
constexpr bool is_maxed(Header h) { return (h & kMaxedBit) != 0; }
constexpr Header mk_sealed(Header h) { return h | kSealedBit; }
constexpr Header mk_maxed(Header h) { return h | kSealedBit | kMaxedBit; }

inline Header bump_offset(Header h, uint64_t len) {
  VELLUM_CHECK(len <= kMaxOffset, "bump_offset: claim longer than the offset field");
  return h + len;
}
inline Header incr_writers(Header h) {
  VELLUM_CHECK(n_writers(h) != kMaxWriters, "incr_writers: writer count full");
  return h + kOneWriter;
}
inline Header decr_writers(Header h) {
  VELLUM_CHECK(n_writers(h) != 0, "decr_writers: no writer to leave");
  return h - kOneWriter;
}
// Salt plus one (wrapping within its 31 bits), every lower field zero.
constexpr Header bump_salt(Header h) { return (h + kSaltUnit) & kSaltMask; }

}  // namespace vellum::header
