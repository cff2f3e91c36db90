#include "platform/x11/pixel_layout.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mq::platform::x11 {
namespace {

// One channel's place in a pixel value.
struct Channel {
  int shift;
  int bits;

  explicit Channel(std::uint32_t mask) : shift(std::countr_zero(mask)), bits(std::popcount(mask)) {}

  std::uint32_t read(std::uint32_t pixel) const {
    std::uint32_t value = (pixel >> shift) & ((std::uint32_t{1} << bits) - 1);
    if (bits >= 8) return value >> (bits - 8);
    value <<= 8 - bits;
    for (int filled = bits; filled < 8; filled *= 2) value |= value >> filled;
    return value;
  }
};

bool contiguous(std::uint32_t mask) {
  return mask != 0 && std::popcount(mask) + std::countl_zero(mask) + std::countr_zero(mask) == 32;
}

bool is_bgrx(const PixelLayout& l) {
  return l.bits_per_pixel == 32 && !l.msb_first && l.red_mask == 0xFF0000 && l.green_mask == 0xFF00 &&
         l.blue_mask == 0xFF;
}

// B, G, R, X bytes to R, G, B, 255: the layout of nearly every desktop,
// four pixels at a time where SSE2 is there (a 4K screen is 8 million
// pixels, converted on the main thread).
void bgrx_rows(const std::uint8_t* source, std::size_t stride, std::uint32_t width, std::uint32_t height,
               std::uint8_t* rgba) {
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = source + y * stride;
    std::uint8_t* out = rgba + std::size_t{y} * width * 4;
    std::uint32_t x = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0xFF), green = _mm_set1_epi32(0xFF00),
                  alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; x + 4 <= width; x += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + std::size_t{x} * 4));
      const __m128i red = _mm_and_si128(_mm_srli_epi32(p, 16), low);
      const __m128i blue = _mm_slli_epi32(_mm_and_si128(p, low), 16);
      const __m128i q = _mm_or_si128(_mm_or_si128(red, blue), _mm_or_si128(_mm_and_si128(p, green), alpha));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t{x} * 4), q);
    }
#endif
    for (; x < width; ++x) {
      std::uint32_t p;
      std::memcpy(&p, in + std::size_t{x} * 4, 4);
      const std::uint32_t q = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
      std::memcpy(out + std::size_t{x} * 4, &q, 4);
    }
  }
}

template <int Bytes>
std::uint32_t load(const std::uint8_t* at, bool msb_first) {
  std::uint32_t value = 0;
  for (int i = 0; i < Bytes; ++i) {
    const int byte = msb_first ? Bytes - 1 - i : i;
    value |= std::uint32_t{at[i]} << (8 * byte);
  }
  return value;
}

template <int Bytes>
void masked_rows(const PixelLayout& l, const std::uint8_t* source, std::size_t stride, std::uint32_t width,
                 std::uint32_t height, std::uint8_t* rgba) {
  const Channel red(l.red_mask), green(l.green_mask), blue(l.blue_mask);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = source + y * stride;
    std::uint8_t* out = rgba + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, in += Bytes, out += 4) {
      const std::uint32_t p = load<Bytes>(in, l.msb_first);
      out[0] = static_cast<std::uint8_t>(red.read(p));
      out[1] = static_cast<std::uint8_t>(green.read(p));
      out[2] = static_cast<std::uint8_t>(blue.read(p));
      out[3] = 0xFF;
    }
  }
}

}  // namespace

base::Result<void, std::string> check_layout(const PixelLayout& l) {
  const auto refuse = [&] {
    return base::unexpected(fmt::format("pixels of {} bits with the masks {:#x}, {:#x}, {:#x} are not supported",
                                        l.bits_per_pixel, l.red_mask, l.green_mask, l.blue_mask));
  };
  if (l.bits_per_pixel != 16 && l.bits_per_pixel != 32) return refuse();
  const std::uint64_t limit = l.bits_per_pixel == 16 ? 0xFFFF : 0xFFFFFFFF;
  for (std::uint32_t mask : {l.red_mask, l.green_mask, l.blue_mask}) {
    if (!contiguous(mask) || mask > limit) return refuse();
  }
  if ((l.red_mask & l.green_mask) || (l.red_mask & l.blue_mask) || (l.green_mask & l.blue_mask)) return refuse();
  return {};
}

void to_rgba(const PixelLayout& layout, const std::uint8_t* source, std::size_t stride, std::uint32_t width,
             std::uint32_t height, std::uint8_t* rgba) {
  if (is_bgrx(layout)) return bgrx_rows(source, stride, width, height, rgba);
  if (layout.bits_per_pixel == 16) return masked_rows<2>(layout, source, stride, width, height, rgba);
  masked_rows<4>(layout, source, stride, width, height, rgba);
}

}  // namespace mq::platform::x11
