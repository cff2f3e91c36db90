#include "base/siphash.hpp"

#include <bit>
#include <cstring>

namespace base {
namespace {

class SipHash13 {
 public:
  std::uint64_t hash(std::string_view bytes, std::uint8_t tail) {
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) compress(load_le(bytes.data() + i));
    // What is left, then the tail byte; when that fills a block it is one.
    char rest[8] = {};
    std::size_t filled = bytes.size() - whole;
    std::memcpy(rest, bytes.data() + whole, filled);
    rest[filled++] = static_cast<char>(tail);
    if (filled == 8) {
      compress(load_le(rest));
      filled = 0;
    }
    // The last block: the bytes left over, with the total length's low byte
    // on top.
    std::uint64_t last = static_cast<std::uint64_t>((bytes.size() + 1) & 0xff) << 56;
    for (std::size_t i = 0; i < filled; ++i) {
      last |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(rest[i])) << (8 * i);
    }
    compress(last);
    return finish();
  }

 private:
  static std::uint64_t load_le(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
  }

  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }

  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  std::uint64_t finish() {
    v2_ ^= 0xff;
    round();
    round();
    round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

  // The initial state for the key (0, 0): the constants alone.
  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
};

}  // namespace

std::uint64_t siphash13(std::string_view bytes, std::uint8_t tail) { return SipHash13().hash(bytes, tail); }

}  // namespace base
