// The record codec: the byte layout of every record that the store writes to
// its log or to a blob file, and the two CRC-32 functions that frame them.
//
// Every record type T has a specialisation of Serialize<T> with three
// operations, reachable through the free functions below:
//   serialized_size(v)     the exact encoded length; writers reserve exactly
//                          this much before serialize_into;
//   serialize_into(v, out) writes at the front of `out` and advances it; an
//                          output that is too short is an invariant failure;
//   deserialize<T>(in)     reads one record from the front of `in` and
//                          advances it, or returns StoreError Corruption.
// This header covers the varint (uint64_t: lengths, counts, page ids and the
// id generator's counter record) and IVec; node.hpp covers Node, Data and
// Link, meta.hpp covers Meta.
//
// Decoders take arbitrary bytes: they never read past the input and never
// stop the process; malformed input is Corruption, and on any error the input
// slice is left where it was.
//
// Varint layout (first byte decides the length; note that the three-byte form
// is big-endian while the forms from 250 up are little-endian):
//   0..240            1 byte   the value
//   241..2287         2 bytes  241 + ((v - 240) >> 8), (v - 240) & 0xFF
//   2288..67823       3 bytes  249, v - 2288 big-endian in 2 bytes
//   67824..2^24-1     4 bytes  250, v little-endian in 3 bytes
//   ... up to 2^64-1  9 bytes  255, v little-endian in 8 bytes
// The reader also accepts forms longer than needed.
//
// Thread-safety: pure functions without state.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/ivec.hpp"

namespace vellum {

using MutBytes = std::span<uint8_t>;

template <class T>
struct Serialize;

template <class T>
uint64_t serialized_size(const T& value) {
  return Serialize<T>::serialized_size(value);
}
template <class T>
void serialize_into(const T& value, MutBytes& out) {
  Serialize<T>::serialize_into(value, out);
}
template <class T>
StoreResult<T> deserialize(Bytes& in) {
  return Serialize<T>::deserialize(in);
}

// The varint.
template <>
struct Serialize<uint64_t> {
  static uint64_t serialized_size(uint64_t value);
  static void serialize_into(uint64_t value, MutBytes& out);
  static StoreResult<uint64_t> deserialize(Bytes& in);
};

// Length as a varint, then the bytes. A decoded IVec owns a copy of its bytes.
template <>
struct Serialize<IVec> {
  static uint64_t serialized_size(const IVec& value);
  static void serialize_into(const IVec& value, MutBytes& out);
  static StoreResult<IVec> deserialize(Bytes& in);
};

// The bounded list reader: reads items while fewer than `count` are read and
// input remains. Running out of input gives a shorter list, not an error; the
// first item that fails to decode is the list's error.
template <class T>
StoreResult<std::vector<T>> deserialize_list(uint64_t count, Bytes& in) {
  std::vector<T> items;
  // Every item takes at least one byte, so a huge count read from disk cannot
  // make us reserve more than the input could hold.
  items.reserve(static_cast<size_t>(std::min<uint64_t>(count, in.size())));
  Bytes rest = in;
  while (items.size() < count && !rest.empty()) {
    auto item = Serialize<T>::deserialize(rest);
    if (!item) return store_err(std::move(item).error());
    items.push_back(std::move(item).value());
  }
  in = rest;
  return items;
}

// Writes `bytes` at the front of `out` and advances it.
void write_bytes(Bytes bytes, MutBytes& out);

// The standard CRC-32 of IEEE 802.3, as zlib computes it. Passing the CRC of
// A as `previous` over B gives the CRC of A followed by B.
uint32_t crc32(Bytes bytes, uint32_t previous = 0);

// The checksum of a log message: the CRC of the body continued over the
// header without its first four bytes (where the checksum itself is kept),
// then inverted. The header must be at least four bytes long.
uint32_t calculate_message_crc32(Bytes header, Bytes body);

}  // namespace vellum
