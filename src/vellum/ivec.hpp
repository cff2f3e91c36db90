// IVec: the store's immutable byte string, used for every key, value and node
// bound.
//
// Strings of up to 22 bytes live inline in the object; longer ones live in one
// heap buffer, a 64-bit reference count followed by the bytes, shared by all
// copies. A sub-slice views part of such a buffer. Whatever the form, equality,
// order and debug output see only the bytes.
//
// Thread-safety: an IVec is immutable; copies may be used from any thread.
// Only the shared buffer's count changes, atomically; the last holder frees it.
#pragma once

#include <atomic>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/prefetch.hpp"

namespace vellum {

using Bytes = std::span<const uint8_t>;

class IVec {
 public:
  static constexpr size_t kMaxInline = 22;

  IVec() noexcept : inline_{} {}
  // Copies the bytes: inline up to kMaxInline, else into a new shared buffer.
  explicit IVec(Bytes bytes);
  explicit IVec(std::string_view text) : IVec(as_bytes(text)) {}
  explicit IVec(const std::vector<uint8_t>& bytes) : IVec(Bytes(bytes)) {}
  // Always the shared form, whatever the length.
  static IVec from_slice(Bytes bytes);
  // A view of bytes [offset, offset + len) of `base` that shares its buffer
  // when it has one (an inline base is copied).
  static IVec subslice(const IVec& base, size_t offset, size_t len);

  IVec(const IVec& other) noexcept;
  IVec(IVec&& other) noexcept;
  IVec& operator=(const IVec& other) noexcept;
  IVec& operator=(IVec&& other) noexcept;
  ~IVec() { release(); }

  const uint8_t* data() const noexcept {
    return is_inline() ? inline_.bytes : remote_.buf->bytes() + remote_.offset;
  }
  size_t size() const noexcept { return is_inline() ? inline_len() : remote_.len; }
  bool empty() const noexcept { return size() == 0; }
  Bytes as_slice() const noexcept { return {data(), size()}; }
  std::string_view as_string_view() const noexcept {
    return {reinterpret_cast<const char*>(data()), size()};
  }
  std::vector<uint8_t> to_vector() const { return {data(), data() + size()}; }

  bool is_inline() const noexcept { return (inline_.tag_len & kRemoteTag) == 0; }

  friend bool operator==(const IVec& a, const IVec& b) noexcept { return equal(a.as_slice(), b.as_slice()); }
  friend bool operator==(const IVec& a, Bytes b) noexcept { return equal(a.as_slice(), b); }
  friend std::strong_ordering operator<=>(const IVec& a, const IVec& b) noexcept {
    return compare(a.as_slice(), b.as_slice());
  }
  friend std::strong_ordering operator<=>(const IVec& a, Bytes b) noexcept {
    return compare(a.as_slice(), b);
  }

  // Unsigned lexicographic order, a shorter string first on a common prefix.
  // Inline and word-wise: tree searches call it for every probe, mostly on
  // keys of a few to a few dozen bytes, where a library call costs more than
  // the comparison and reads past the key into lines the search never needs.
  static std::strong_ordering compare(Bytes a, Bytes b) noexcept {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    size_t i = 0;
    for (; i + 8 <= common; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) return as_big_endian(x) < as_big_endian(y) ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    for (; i < common; ++i) {
      if (a[i] != b[i]) return a[i] < b[i] ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.size() <=> b.size();
  }
  static bool equal(Bytes a, Bytes b) noexcept {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
  }
  static Bytes as_bytes(std::string_view text) noexcept {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  }

  // Starts loading the shared buffers' counts of these strings into the
  // cache. Copying or dropping a list of strings changes every count with an
  // atomic instruction, and such instructions wait for their cache misses one
  // at a time; prefetched first, the misses overlap.
  static void prefetch_counts(std::span<const IVec> list) noexcept {
    for (const IVec& v : list) {
      if (!v.is_inline()) prefetch(v.remote_.buf);
    }
  }

 private:
  struct SharedBuf {
    std::atomic<uint64_t> refs;
    uint64_t len;
    uint8_t* bytes() noexcept { return reinterpret_cast<uint8_t*>(this + 1); }
  };
  static constexpr uint8_t kRemoteTag = 0x80;

  // Eight bytes loaded from memory, ordered as their first byte first.
  static uint64_t as_big_endian(uint64_t loaded) noexcept {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(loaded);
    return loaded;
  }

  size_t inline_len() const noexcept { return inline_.tag_len; }
  void release() noexcept;
  void retain() const noexcept;
  static SharedBuf* allocate(Bytes bytes);

  struct Inline {
    uint8_t tag_len;  // 0..22: inline length; kRemoteTag: remote form
    uint8_t bytes[kMaxInline];
  };
  struct Remote {
    uint8_t tag;
    uint32_t offset;
    SharedBuf* buf;
    uint64_t len;
  };
  union {
    Inline inline_;
    Remote remote_;
  };
};

static_assert(sizeof(IVec) == 24);

// "[104, 105]": the bytes as unsigned decimals.
std::string debug_string(Bytes bytes);
inline std::string debug_string(const IVec& v) { return debug_string(v.as_slice()); }
std::ostream& operator<<(std::ostream& os, const IVec& v);

}  // namespace vellum
