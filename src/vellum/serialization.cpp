/*
 * Turns integers and byte strings into the store's record bytes and back, and computes the
 * checksums over them. Writes end in write_bytes, which advances the caller's output slice, so
 * consecutive calls lay fields end to end. The varint writer takes its form from serialized_size,
 * so the size rules, the writer and the reader have to change together.
 */
#include "vellum/serialization.hpp"

#include <isa-l/crc.h>

#include <cstring>
#include <limits>

#include "vellum/invariant.hpp"

namespace vellum {
namespace {

constexpr uint64_t kOneByteMax = 240;
// Tags 241 to 248 give the two-byte form 8 * 256 = 2048 values starting at 240, hence 2288; two
// payload bytes add 65536 more, hence 67824.
constexpr uint64_t kTwoByteEnd = 2288;
constexpr uint64_t kThreeByteEnd = 67824;
constexpr uint8_t kThreeByteTag = 249;

StoreResult<uint64_t> corrupt() { return store_err(StoreError::corruption()); }

}  // namespace

void write_bytes(Bytes bytes, MutBytes& out) {
  VELLUM_CHECK(bytes.size() <= out.size(), "serialize_into: output buffer too short");
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  out = out.subspan(bytes.size());
}

uint64_t Serialize<uint64_t>::serialized_size(uint64_t value) {
  if (value <= kOneByteMax) return 1;
  if (value < kTwoByteEnd) return 2;
  if (value < kThreeByteEnd) return 3;
  // One tag byte and as many little-endian bytes as the value needs, at
  // least three (tag 250).
  uint64_t len = 3;
  while (len < 8 && (value >> (8 * len)) != 0) ++len;
  return len + 1;
}

void Serialize<uint64_t>::serialize_into(uint64_t value, MutBytes& out) {
  uint8_t buf[9];
  const uint64_t size = serialized_size(value);
  if (size == 1) {
    buf[0] = static_cast<uint8_t>(value);
  } else if (size == 2) {
    const uint64_t v = value - kOneByteMax;
    buf[0] = static_cast<uint8_t>(241 + (v >> 8));
    buf[1] = static_cast<uint8_t>(v & 0xFF);
  } else if (size == 3) {
    const uint64_t v = value - kTwoByteEnd;
    buf[0] = kThreeByteTag;
    buf[1] = static_cast<uint8_t>(v >> 8);
    buf[2] = static_cast<uint8_t>(v & 0xFF);
  } else {
    // Sizes 4 to 9 give tags 250 to 255. For example, 70000 is 0x011170 and becomes 250, 0x70,
    // 0x11, 0x01.
    buf[0] = static_cast<uint8_t>(247 + (size - 1));
    for (uint64_t i = 1; i < size; ++i) buf[i] = static_cast<uint8_t>(value >> (8 * (i - 1)));
  }
  write_bytes(Bytes(buf, size), out);
}

StoreResult<uint64_t> Serialize<uint64_t>::deserialize(Bytes& in) {
  if (in.empty()) return corrupt();
  const uint8_t first = in[0];
  if (first <= kOneByteMax) {
    in = in.subspan(1);
    return uint64_t{first};
  }
  if (first < kThreeByteTag) {
    if (in.size() < 2) return corrupt();
    // Bytes 242, 4 decode as 1 * 256 + 4 + 240 = 500.
    const uint64_t value = (uint64_t{first} - 241) * 256 + in[1] + kOneByteMax;
    in = in.subspan(2);
    return value;
  }
  if (first == kThreeByteTag) {
    if (in.size() < 3) return corrupt();
    const uint64_t value = (uint64_t{in[1]} << 8 | in[2]) + kTwoByteEnd;
    in = in.subspan(3);
    return value;
  }
  const size_t n = first - 247u;  // 3 to 8 little-endian bytes follow
  if (in.size() < n + 1) return corrupt();
  uint64_t value = 0;
  for (size_t i = 0; i < n; ++i) value |= uint64_t{in[1 + i]} << (8 * i);
  in = in.subspan(n + 1);
  return value;
}

uint64_t Serialize<IVec>::serialized_size(const IVec& value) {
  return vellum::serialized_size(uint64_t{value.size()}) + value.size();
}

void Serialize<IVec>::serialize_into(const IVec& value, MutBytes& out) {
  vellum::serialize_into(uint64_t{value.size()}, out);
  write_bytes(value.as_slice(), out);
}

StoreResult<IVec> Serialize<IVec>::deserialize(Bytes& in) {
  // Decoding advances a copy, so a valid length followed by too few bytes leaves the caller's
  // slice unmoved.
  Bytes rest = in;
  MQ_TRY(const uint64_t len, vellum::deserialize<uint64_t>(rest));
  // Compared in 64 bits before the casts below, so an oversized length is neither truncated nor
  // used to copy.
  if (len > rest.size()) return store_err(StoreError::corruption());
  IVec value(rest.first(static_cast<size_t>(len)));
  in = rest.subspan(static_cast<size_t>(len));
  return value;
}

uint32_t crc32(Bytes bytes, uint32_t previous) {
  // The same value as zlib's crc32, several times faster: every message is
  // checksummed once when written and once per read.
  if (bytes.empty()) return previous;
  return crc32_gzip_refl(previous, bytes.data(), bytes.size());
}

uint32_t calculate_message_crc32(Bytes header, Bytes body) {
  VELLUM_CHECK(header.size() >= 4, "message header shorter than its checksum");
  // The checksum's own four bytes stay out of the sum, so the result is the same before and after
  // they are filled in.
  return ~crc32(header.subspan(4), crc32(body));
}

}  // namespace vellum
