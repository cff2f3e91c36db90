#include "base/base64.hpp"

#include <sodium.h>

#include <fmt/format.h>

namespace base {

Result<std::vector<unsigned char>, std::string> decode_base64(std::string_view text) {
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) == 0 &&
      end == text.data() + text.size()) {
    bytes.resize(length);
    return bytes;
  }
  const std::size_t offset = end != nullptr ? static_cast<std::size_t>(end - text.data()) : 0;
  if (offset < text.size() && text[offset] != '=') {
    return unexpected(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[offset]), offset));
  }
  return unexpected(std::string("Invalid padding or length"));
}

std::string encode_base64(std::span<const unsigned char> bytes) {
  const std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string text(size, '\0');
  sodium_bin2base64(text.data(), size, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(size - 1);  // the terminating zero
  return text;
}

}  // namespace base
