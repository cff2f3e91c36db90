/*
 * Turns clear text into marked base64 text and back, under one key that is read from disk at first
 * need and then kept in memory. protect and unprotect both get it through key(), which holds the
 * mutex while it loads the file; only protect lets it create one. Creation does not hand its key
 * back: key() reads the file again, so the bytes used are those on disk, whoever wrote them.
 * Sealing and opening run outside the mutex.
 */
#include "platform/data_protection.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/posix/unique_fd.hpp"

namespace mq::platform {

struct DataProtection::Key {
  std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
  // sodium_memzero is used because a plain memset on memory about to be freed may be optimized
  // away.
  ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

namespace {

using Failure = base::Unexpected<std::string>;

Failure failure(std::string text) { return base::unexpected(std::move(text)); }

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// sodium_init gives 1 when the library was already initialized, so only a negative result is a
// failure.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Reads the key file: ENOENT as std::nullopt, every other problem as failure.
base::Result<std::optional<std::array<unsigned char, crypto_secretbox_KEYBYTES>>, std::string> read_key_file(
    const std::filesystem::path& path) {
  using Bytes = std::array<unsigned char, crypto_secretbox_KEYBYTES>;
  posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<Bytes>();
    return failure(fmt::format("cannot open the key file {}: {}", path.string(), errno_text(errno)));
  }
  Bytes key{};
  std::size_t got = 0;
  unsigned char extra = 0;
  while (got < key.size()) {
    const ssize_t n = ::read(fd.get(), key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(fmt::format("cannot read the key file {}: {}", path.string(), errno_text(errno)));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A file of the wrong length is refused either way: a short one leaves got below the key size,
  // and a long one still yields a byte to the extra read.
  if (got != key.size() || ::read(fd.get(), &extra, 1) != 0) {
    sodium_memzero(key.data(), key.size());
    return failure(fmt::format("the key file {} does not hold a {}-byte key", path.string(), key.size()));
  }
  return std::optional<Bytes>(key);
}

// Makes a new key file unless one appears meanwhile: the key is written to a
// private temporary file, synced, and linked under the final name, which
// fails rather than overwrite.
base::Result<void, std::string> create_key_file(const std::filesystem::path& path) {
  const std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return failure(fmt::format("cannot create the folder {}: {}", dir.string(), ec.message()));

  std::array<unsigned char, 8> tag{};
  randombytes_buf(tag.data(), tag.size());
  std::array<char, tag.size() * 2 + 1> tag_hex{};
  sodium_bin2hex(tag_hex.data(), tag_hex.size(), tag.data(), tag.size());
  // The temporary file sits in the target's own folder because link cannot cross file systems; the
  // random tag keeps concurrent creators apart.
  const std::filesystem::path temp = dir / fmt::format(".{}.{}", path.filename().string(), tag_hex.data());

  std::array<unsigned char, crypto_secretbox_KEYBYTES> key{};
  crypto_secretbox_keygen(key.data());
  {
    posix::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      sodium_memzero(key.data(), key.size());
      return failure(fmt::format("cannot create {}: {}", temp.string(), errno_text(errno)));
    }
    // Syncing before the link keeps the final name from standing for a half-written key after a
    // crash.
    const bool written = posix::write_all(fd.get(), key) && ::fsync(fd.get()) == 0;
    // Saved at once, as the calls below may change errno.
    const int write_errno = errno;
    sodium_memzero(key.data(), key.size());
    if (!written || ::close(fd.release()) != 0) {
      ::unlink(temp.c_str());
      return failure(fmt::format("cannot write {}: {}", temp.string(), errno_text(written ? errno : write_errno)));
    }
  }
  const int linked = ::link(temp.c_str(), path.c_str());
  const int link_errno = errno;
  ::unlink(temp.c_str());
  // EEXIST means another creator linked its key first. That counts as success, and the second read
  // in key() picks up that key.
  if (linked != 0 && link_errno != EEXIST) {
    return failure(fmt::format("cannot create the key file {}: {}", path.string(), errno_text(link_errno)));
  }
  if (linked == 0) {
    // The new name is an entry in the folder, so the folder needs its own sync for the name to
    // outlast a crash. If this fails the key file stays, and a later call can read it.
    posix::UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() < 0 || ::fsync(dir_fd.get()) != 0) {
      return failure(fmt::format("cannot sync the folder {}: {}", dir.string(), errno_text(errno)));
    }
  }
  return {};
}

}  // namespace

DataProtection::DataProtection(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

DataProtection::~DataProtection() = default;

bool DataProtection::is_protected(std::string_view stored) { return stored.starts_with(kMarker); }

base::Result<const DataProtection::Key*, std::string> DataProtection::key(bool create) const {
  std::lock_guard lock(mutex_);
  // The pointer stays valid after the lock is released, since key_ is not reset while the object
  // lives. A failure to read or make the file is not remembered, so the next call tries again.
  if (key_) return static_cast<const Key*>(key_.get());
  if (!sodium_ready()) return failure("the cryptography library cannot start");
  MQ_TRY(auto existing, read_key_file(key_file_));
  if (!existing && create) {
    MQ_TRY_VOID(create_key_file(key_file_));
    MQ_TRY(existing, read_key_file(key_file_));
  }
  if (!existing) return failure(fmt::format("there is no key file {}", key_file_.string()));
  key_ = std::make_unique<Key>();
  key_->bytes = *existing;
  sodium_memzero(existing->data(), existing->size());
  return static_cast<const Key*>(key_.get());
}

base::Result<std::string, std::string> DataProtection::protect(std::string_view clear) const {
  MQ_TRY(const Key* k, key(/*create=*/true));
  // The layout is a 24-byte nonce, then the 16-byte MAC and the ciphertext. Five clear bytes give
  // 45 sealed bytes, 60 base64 characters and, behind the 13-character marker, a 73-character
  // result.
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(clear.data()),
                        clear.size(), nonce, k->bytes.data());

  std::string out(kMarker);
  const std::size_t b64_size = sodium_base64_encoded_len(sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(kMarker.size() + b64_size);
  sodium_bin2base64(out.data() + kMarker.size(), b64_size, sealed.data(), sealed.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

base::Result<std::string, std::string> DataProtection::unprotect(std::string_view stored) const {
  if (!is_protected(stored)) return failure("the value is not in the protected form");
  const std::string_view b64 = stored.substr(kMarker.size());
  // An upper bound on the decoded size: 60 characters reserve 48 bytes for the 45 they hold.
  std::vector<unsigned char> sealed(b64.size() / 4 * 3 + 3);
  std::size_t sealed_size = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder reports success even if it stops at a foreign character, so
  // end must also be compared with the end of the text.
  if (sodium_base642bin(sealed.data(), sealed.size(), b64.data(), b64.size(), nullptr, &sealed_size, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != b64.data() + b64.size()) {
    return failure("the protected value is not valid base64");
  }
  // Without this check the size subtractions below could wrap around. Exactly 40 bytes is allowed
  // and stands for an empty clear text.
  if (sealed_size < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return failure("the protected value is too short");
  }
  // No key is created here: a fresh one could not open a value that already exists.
  MQ_TRY(const Key* k, key(/*create=*/false));
  const unsigned char* nonce = sealed.data();
  const std::size_t cipher_size = sealed_size - crypto_secretbox_NONCEBYTES;
  std::string clear(cipher_size - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 cipher_size, nonce, k->bytes.data()) != 0) {
    return failure("the protected value was sealed under another key or is damaged");
  }
  return clear;
}

}  // namespace mq::platform
