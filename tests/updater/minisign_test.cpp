/*
 * Checks verify_minisign and parse_minisign_key against keys and signatures made by the real
 * minisign tool. The fixture creates two key pairs and a small package in a temporary folder.
 * Tests sign that package, then change one thing (the data, the signature file, the key or its id)
 * and expect a refusal.
 */
#include "updater/minisign.hpp"

#include <gtest/gtest.h>

#include "updater/signing.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::updater {
namespace {

using testing::base64;
using testing::SigningKey;
using testing::write_text;

std::span<const unsigned char> bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Decodes the base64 of a ".minisig" file, lets `edit` change its lines and
// encodes it again.
std::string edited(const std::string& signature_b64, const std::function<void(std::vector<std::string>&)>& edit) {
  // The encoded length is more than the decoded text needs. The real length comes back in len and
  // trims the buffer.
  std::string file(signature_b64.size(), '\0');
  std::size_t len = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), signature_b64.data(),
                    signature_b64.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
  file.resize(len);
  std::vector<std::string> lines;
  std::stringstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  edit(lines);
  std::string out;
  // getline dropped the line ends, so they are put back before encoding.
  for (const auto& line : lines) out += line + "\n";
  return base64(out);
}

class MinisignTest : public ::testing::Test {
 protected:
  MinisignTest() : key_(dir_.path(), "release"), other_(dir_.path(), "other") {
    write_text(package_, content_);
  }

  MinisignKey public_key(const SigningKey& k) {
    auto parsed = parse_minisign_key(k.public_key());
    EXPECT_TRUE(parsed) << parsed.error();
    return *parsed;
  }

  // Declared before the keys because their constructors write key files into this folder.
  vellum::testing::TempDir dir_;
  SigningKey key_;
  SigningKey other_;
  std::filesystem::path package_ = dir_.path() / "package.AppImage";
  std::string content_ = "#!/bin/sh\necho the new version\n";
};

TEST_F(MinisignTest, AcceptsBothSignatureForms) {
  // The same key must verify both the legacy form and the prehashed default.
  for (bool legacy : {false, true}) {
    const auto signature = key_.sign(package_, legacy);
    const auto result = verify_minisign(bytes(content_), signature, public_key(key_));
    EXPECT_TRUE(result) << (legacy ? "legacy: " : "prehashed: ") << result.error();
  }
}

TEST_F(MinisignTest, RefusesWhatDoesNotMatch) {
  // A later sign() of this package overwrites the same .minisig file, but the returned string is a
  // copy of its contents and stays usable.
  const auto signature = key_.sign(package_);
  std::string flipped = content_;
  // Turns the "n" of "/bin" into "o" and leaves the length unchanged.
  flipped[5] ^= 0x01;
  const auto comment_edited = edited(signature, [](std::vector<std::string>& lines) {
    lines[2] = "trusted comment: release 9.9.10";
  });

  struct Case {
    const char* name;
    std::string data;
    std::string signature;
    MinisignKey key;
  } cases[] = {
      {"another key", content_, other_.sign(package_), public_key(key_)},
      {"flipped package byte", flipped, signature, public_key(key_)},
      {"edited trusted comment", content_, comment_edited, public_key(key_)},
      {"not base64", content_, "%%%", public_key(key_)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(verify_minisign(bytes(c.data), c.signature, c.key)) << c.name;
  }
}

TEST_F(MinisignTest, KeyIdMustMatch) {
  // The right key material under another id is refused before any check.
  MinisignKey key = public_key(key_);
  key.key_id[0] ^= 0xFF;
  const auto result = verify_minisign(bytes(content_), key_.sign(package_), key);
  ASSERT_FALSE(result);
  // The message is compared in full, because a plain refusal could also come from a failed
  // signature check.
  EXPECT_EQ(result.error(), "the package was signed with another key");
}

TEST(MinisignKeyTest, RefusesMalformedKeys) {
  // In order: empty text, invalid base64, a comment without a key line, and a key line that
  // decodes to 15 bytes where a minisign key has 42.
  for (const std::string& text : {std::string(), std::string("not base64!"), base64("untrusted comment: x\n"),
                                 base64("untrusted comment: x\n" + base64("Ed12345678short") + "\n")}) {
    EXPECT_FALSE(parse_minisign_key(text)) << text;
  }
}

}  // namespace
}  // namespace mq::updater
