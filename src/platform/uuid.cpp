#include "platform/uuid.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace mq::platform {

std::string new_uuid_v4() {
  // randombytes_buf never fails: it aborts when the system gives no entropy.
  static const bool sodium_ready [[maybe_unused]] = sodium_init() >= 0;
  std::array<std::uint8_t, 16> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4
  bytes[8] = (bytes[8] & 0x3f) | 0x80;  // the RFC 4122 variant
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace mq::platform
