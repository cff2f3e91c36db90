// Turning the pixels of an X image into RGBA8, whatever the server's visual.
//
// An X image stores each pixel in 16 or 32 bits, in the server's byte order,
// with red, green and blue in the bits of three masks (TrueColor). Channels
// narrower than 8 bits are widened by repeating their high bits (5-bit 0x1F
// becomes 0xFF, 0x10 becomes 0x84), wider ones keep their top 8 bits; alpha
// is 255. 32-bit pixels laid out B, G, R, X in memory (the usual depth 24
// and 32) take a fast path.
//
// Thread-safety: plain functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.hpp"

namespace mq::platform::x11 {

struct PixelLayout {
  int bits_per_pixel = 32;
  bool msb_first = false;  // the server's byte order
  std::uint32_t red_mask = 0xFF0000;
  std::uint32_t green_mask = 0xFF00;
  std::uint32_t blue_mask = 0xFF;
};

// Whether to_rgba can read pixels so laid out; a text saying why not.
base::Result<void, std::string> check_layout(const PixelLayout& layout);

// Converts `width` x `height` pixels whose rows start `stride` bytes apart
// into RGBA8 rows without gaps. The layout must have passed check_layout.
void to_rgba(const PixelLayout& layout, const std::uint8_t* source, std::size_t stride, std::uint32_t width,
             std::uint32_t height, std::uint8_t* rgba);

}  // namespace mq::platform::x11
