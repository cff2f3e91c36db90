#include "platform/data_protection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>
#include <vector>

#include "vellum/temp_dir.hpp"

namespace mq::platform {
namespace {

class DataProtectionTest : public ::testing::Test {
 protected:
  std::filesystem::path key_file() const { return dir.path() / "config" / "secret.key"; }
  vellum::testing::TempDir dir;
};

TEST_F(DataProtectionTest, SealsAndOpens) {
  DataProtection box(key_file());
  auto sealed = box.protect("ghp_token with ünïcode");
  ASSERT_TRUE(sealed.has_value()) << sealed.error();
  EXPECT_TRUE(DataProtection::is_protected(*sealed));
  EXPECT_EQ(sealed->find("ghp_token"), std::string::npos);
  EXPECT_EQ(*box.unprotect(*sealed), "ghp_token with ünïcode");
  // A fresh nonce each time: equal secrets do not give equal texts.
  EXPECT_NE(*box.protect("ghp_token with ünïcode"), *sealed);
  EXPECT_EQ(*box.unprotect(*box.protect("")), "");

  // Another instance over the same key file opens it; one over another key does not.
  EXPECT_EQ(*DataProtection(key_file()).unprotect(*sealed), "ghp_token with ünïcode");
  DataProtection other(dir.path() / "other.key");
  ASSERT_TRUE(other.protect("x").has_value());
  EXPECT_EQ(other.unprotect(*sealed).error(), "the protected value was sealed under another key or is damaged");
}

TEST_F(DataProtectionTest, KeyFileIsPrivateAndMadeOnlyWhenSealing) {
  DataProtection box(key_file());
  // Built with append: GCC 12 at -O1 under TSan warns falsely (array-bounds)
  // on the sum of two temporary strings.
  std::string foreign(DataProtection::kMarker);
  foreign.append(64, 'A');
  EXPECT_FALSE(box.unprotect(foreign).has_value());
  EXPECT_FALSE(std::filesystem::exists(key_file()));

  ASSERT_TRUE(box.protect("secret").has_value());
  struct stat st{};
  ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key_file().parent_path()), {}), 1);
}

TEST_F(DataProtectionTest, DamagedValuesAreRefused) {
  DataProtection box(key_file());
  const std::string sealed = *box.protect("secret");
  std::string flipped = sealed;
  char& inside = flipped[DataProtection::kMarker.size() + 40];  // a ciphertext byte
  inside = inside == 'A' ? 'B' : 'A';
  const std::string marker(DataProtection::kMarker);
  struct Case {
    std::string stored, error;
  };
  const Case cases[] = {
      {"plain", "the value is not in the protected form"},
      {marker + "not base64!", "the protected value is not valid base64"},
      {marker + "AAAA", "the protected value is too short"},
      {flipped, "the protected value was sealed under another key or is damaged"},
  };
  for (const Case& c : cases) EXPECT_EQ(box.unprotect(c.stored).error(), c.error) << c.stored;
}

TEST_F(DataProtectionTest, ABadKeyFileIsNeverReplaced) {
  std::filesystem::create_directories(key_file().parent_path());
  std::ofstream(key_file()) << "too short";
  DataProtection box(key_file());
  auto sealed = box.protect("secret");
  ASSERT_FALSE(sealed.has_value());
  EXPECT_NE(sealed.error().find("does not hold a 32-byte key"), std::string::npos) << sealed.error();
  EXPECT_EQ(std::filesystem::file_size(key_file()), 9u);
}

TEST_F(DataProtectionTest, ConcurrentFirstUsesAgreeOnOneKey) {
  constexpr int kThreads = 8;
  std::vector<std::string> sealed(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { sealed[i] = *DataProtection(key_file()).protect("s" + std::to_string(i)); });
  }
  for (auto& t : threads) t.join();
  DataProtection reader(key_file());
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(*reader.unprotect(sealed[i]), "s" + std::to_string(i));
}

}  // namespace
}  // namespace mq::platform
