// Signed packages for the updater tests, made with Debian's minisign in a
// temporary folder: keys without a password, signatures in the default
// (prehashed) form or the legacy one, and the base64 forms the updater reads.
#pragma once

#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace mq::testing {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

class SigningKey {
 public:
  SigningKey(const std::filesystem::path& folder, const std::string& name)
      : pub_(folder / (name + ".pub")), sec_(folder / (name + ".key")) {
    run("minisign -G -W -f -p '" + pub_.string() + "' -s '" + sec_.string() + "'");
  }

  // The updater's form of the public key: base64 of the file.
  std::string public_key() const { return base64(read_text(pub_)); }

  // Signs `file` and answers the base64 of its ".minisig" file.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& comment = "release 9.9.9") const {
    const auto sig = file.string() + ".minisig";
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + sec_.string() + "' -m '" + file.string() +
        "' -x '" + sig + "' -t '" + comment + "'");
    return base64(read_text(sig));
  }

 private:
  std::filesystem::path pub_, sec_;
};

}  // namespace mq::testing
