/*
 * Decodes minisign keys and signatures and checks packages against them. Both kinds of file arrive
 * as base64 text whose payload lines are base64 again, so each is decoded, split into lines, and
 * the needed lines decoded a second time. Lengths are checked before any field is taken out by its
 * offset.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

namespace mq::updater {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::optional<std::string> decode_base64(std::string_view text) {
  // Returns 1 when the library is already initialised, so only a negative result is a failure.
  // Parsing and verifying both pass through here before they use other libsodium calls.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  // Room for the longest result: 56 characters give 56 / 4 * 3 + 3 = 45 bytes, enough for the 42
  // of a key line. `len` cuts it to the true size.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder can stop at a foreign character and still return 0, so the
  // text is accepted only if it was read to its last character.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        "\r\n", &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// The lines of a text file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

base::Result<MinisignKey, std::string> parse_minisign_key(std::string_view base64_file) {
  const auto file = decode_base64(base64_file);
  if (!file) return base::unexpected(std::string("the update key is not valid base64"));
  const auto lines = lines_of(*file);
  if (lines.size() < 2) return base::unexpected(std::string("the update key is not a minisign public key"));
  const auto raw = decode_base64(lines[1]);
  // The layout is 2 bytes of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10
  // below.
  if (!raw || raw->size() != 2 + 8 + 32 || raw->compare(0, 2, "Ed") != 0) {
    return base::unexpected(std::string("the update key is not a minisign public key"));
  }
  MinisignKey key;
  std::copy_n(bytes(*raw) + 2, 8, key.key_id.begin());
  std::copy_n(bytes(*raw) + 10, 32, key.public_key.begin());
  return key;
}

base::Result<void, std::string> verify_minisign(std::span<const unsigned char> data,
                                                std::string_view base64_signature_file,
                                                const MinisignKey& key) {
  const auto malformed = [] { return base::unexpected(std::string("the package signature is malformed")); };
  const auto file = decode_base64(base64_signature_file);
  if (!file) return malformed();
  const auto lines = lines_of(*file);
  if (lines.size() < 4 || !lines[2].starts_with(kTrustedPrefix)) return malformed();
  const auto sig = decode_base64(lines[1]);
  const auto global = decode_base64(lines[3]);
  if (!sig || sig->size() != 2 + 8 + 64 || !global || global->size() != 64) return malformed();

  const std::string algorithm = sig->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return malformed();
  if (sig->compare(2, 8, reinterpret_cast<const char*>(key.key_id.data()), 8) != 0) {
    return base::unexpected(std::string("the package was signed with another key"));
  }
  const unsigned char* signature = bytes(*sig) + 10;

  bool holds;
  if (algorithm == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    // No key is passed, and the maximum output size is 64 bytes, which makes this the plain
    // BLAKE2b-512 hash.
    crypto_generichash(hash, sizeof hash, data.data(), data.size(), nullptr, 0);
    holds = crypto_sign_verify_detached(signature, hash, sizeof hash, key.public_key.data()) == 0;
  } else {
    holds = crypto_sign_verify_detached(signature, data.data(), data.size(), key.public_key.data()) == 0;
  }
  if (!holds) return base::unexpected(std::string("the package signature does not match"));

  // The length is given because the signature is binary and may hold zero bytes. The comment
  // follows without its prefix, as the global signature covers exactly these bytes.
  std::string signed_comment(reinterpret_cast<const char*>(signature), 64);
  signed_comment += lines[2].substr(kTrustedPrefix.size());
  if (crypto_sign_verify_detached(bytes(*global), bytes(signed_comment), signed_comment.size(),
                                  key.public_key.data()) != 0) {
    return base::unexpected(std::string("the package signature's trusted comment does not match"));
  }
  return {};
}

}  // namespace mq::updater
