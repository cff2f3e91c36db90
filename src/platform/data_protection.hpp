// Protection of the user's secrets at rest (access tokens, passwords).
//
// A secret is sealed with XSalsa20-Poly1305 (libsodium's crypto_secretbox)
// under a random 32-byte key that lives in a file only the user can read
// (mode 0600, in the user's configuration folder). The protected form is a
// text: the marker "mq-sealed:v1:" followed by the base64 of the 24-byte nonce
// and the ciphertext. A value without the marker is not protected; readers
// keep it as it is.
//
// The key file is made on the first protect, never on unprotect, and never
// replaced: a damaged or foreign key file makes protect and unprotect fail
// rather than lose the secrets sealed under it. Concurrent first uses, in this
// process or another, agree on one key (the file is published with link(2),
// which never overwrites).
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mq::platform {

class DataProtection {
 public:
  static constexpr std::string_view kMarker = "mq-sealed:v1:";

  explicit DataProtection(std::filesystem::path key_file);
  ~DataProtection();
  DataProtection(const DataProtection&) = delete;
  DataProtection& operator=(const DataProtection&) = delete;

  // True when `stored` carries the marker of the protected form.
  static bool is_protected(std::string_view stored);

  // The protected form of `clear` (a new nonce each time), or why the key
  // could not be had.
  base::Result<std::string, std::string> protect(std::string_view clear) const;

  // The clear text of a protected form, or why it cannot be had: no marker,
  // bad base64, too short, no key file, or a value sealed under another key
  // or damaged.
  base::Result<std::string, std::string> unprotect(std::string_view stored) const;

  const std::filesystem::path& key_file() const { return key_file_; }

 private:
  struct Key;
  // The key, loaded once; made first when `create` is set and there is none.
  base::Result<const Key*, std::string> key(bool create) const;

  std::filesystem::path key_file_;
  mutable std::mutex mutex_;
  mutable std::unique_ptr<Key> key_;  // set once under mutex_, wiped at destruction
};

}  // namespace mq::platform
