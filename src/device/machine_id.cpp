#include "device/machine_id.hpp"

#include <sodium.h>

#include <array>
#include <fstream>
#include <iterator>

#include "base/log.hpp"

#ifndef MQ_DEVICE_ID_SALT
#error "MQ_DEVICE_ID_SALT must be defined by the build"
#endif

namespace mq::device {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::device";
constexpr std::string_view kSalt = MQ_DEVICE_ID_SALT;
static_assert(kSalt.size() == 21, "the device identifier's salt has 21 characters");

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto begin = s.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

}  // namespace

std::optional<std::string> read_machine_identity(std::span<const std::filesystem::path> sources) {
  for (const auto& path : sources) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string_view identity = trim(content);
    if (!identity.empty()) return std::string(identity);
  }
  return std::nullopt;
}

std::string device_id_of(std::string_view identity) {
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;  // HMAC needs no random source; init only settles the CPU features
  std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac{};
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(kSalt.data()), kSalt.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(identity.data()), identity.size());
  crypto_auth_hmacsha256_final(&state, mac.data());
  std::string hex(mac.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), mac.data(), mac.size());
  hex.pop_back();
  return hex;
}

std::string get_machine_id() {
  static const std::array<std::filesystem::path, 2> kSources = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
  auto identity = read_machine_identity(kSources);
  if (!identity) {
    MQ_WARN(kTarget, "[Device] No machine identity in /etc/machine-id or /var/lib/dbus/machine-id; "
                     "using the identifier of the empty identity");
    identity.emplace();
  }
  return device_id_of(*identity);
}

}  // namespace mq::device
