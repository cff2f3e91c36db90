// Raster images in memory: 8-bit RGB or RGBA pixels, rows from top to
// bottom, each pixel's samples in that order.
//
// `Image` owns tightly packed pixels (a row is width × bytes per pixel long);
// `ImageView` looks at pixels held elsewhere, rows possibly padded (`stride`
// bytes from one row's start to the next), so an encoder can read a capture
// buffer or a toolkit's pixel buffer without copying it. Every module that
// decodes, converts or encodes images (decode.hpp, convert.hpp, png.hpp)
// speaks these two types.
//
// Invariants: an Image holds exactly width × height × bytes_per_pixel(format)
// bytes; a view's stride is at least width × bytes_per_pixel(format) and its
// pixels cover (height - 1) × stride + that row length.
//
// Thread-safety: plain values; a view is valid while the pixels it looks at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mq::imaging {

enum class PixelFormat { Rgb8, Rgba8 };

constexpr std::size_t bytes_per_pixel(PixelFormat format) { return format == PixelFormat::Rgb8 ? 3 : 4; }

struct ImageView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelFormat format = PixelFormat::Rgba8;
  std::size_t stride = 0;
  const unsigned char* pixels = nullptr;

  std::size_t row_bytes() const { return std::size_t{width} * bytes_per_pixel(format); }
  const unsigned char* row(std::uint32_t y) const { return pixels + std::size_t{y} * stride; }
};

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelFormat format = PixelFormat::Rgba8;
  std::vector<unsigned char> pixels;

  // An image of the given size with every sample 0.
  static Image blank(std::uint32_t width, std::uint32_t height, PixelFormat format) {
    return {width, height, format, std::vector<unsigned char>(std::size_t{width} * height * bytes_per_pixel(format))};
  }

  bool empty() const { return width == 0 || height == 0; }
  std::size_t stride() const { return std::size_t{width} * bytes_per_pixel(format); }
  ImageView view() const { return {width, height, format, stride(), pixels.data()}; }

  friend bool operator==(const Image&, const Image&) = default;
};

}  // namespace mq::imaging
