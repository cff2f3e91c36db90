#include "platform/screen.hpp"

#include <cstring>

namespace mq::platform {

RgbaImage RgbaImage::uninitialized(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t size = std::uint64_t{width} * height * 4;
  return RgbaImage(width, height, std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size)));
}

RgbaImage RgbaImage::clone() const {
  RgbaImage copy = uninitialized(width_, height_);
  if (byte_size() != 0) std::memcpy(copy.data(), data(), static_cast<std::size_t>(byte_size()));
  return copy;
}

}  // namespace mq::platform
