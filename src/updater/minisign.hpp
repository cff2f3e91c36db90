// Signature checks of downloaded packages with minisign keys.
//
// Keys and signatures travel as the base64 of the text files minisign writes:
// a public key file ("untrusted comment: ..." and a base64 line of "Ed", the
// 8-byte key id and the 32-byte Ed25519 key) and a ".minisig" file (an
// untrusted comment, a base64 line of the algorithm, key id and 64-byte
// signature, "trusted comment: ..." and a base64 line of the global
// signature). Both algorithms are accepted: "Ed" signs the package itself,
// "ED" its BLAKE2b-512 hash. A package passes only when the key ids agree,
// the signature holds and the global signature over signature and trusted
// comment holds, so an edited trusted comment fails too.
//
// Thread-safety: plain values and pure functions (libsodium is initialised
// on first use).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mq::updater {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

// Reads the base64 of a public key file.
base::Result<MinisignKey, std::string> parse_minisign_key(std::string_view base64_file);

// Checks `data` against the base64 of a ".minisig" file.
base::Result<void, std::string> verify_minisign(std::span<const unsigned char> data,
                                                std::string_view base64_signature_file,
                                                const MinisignKey& key);

}  // namespace mq::updater
