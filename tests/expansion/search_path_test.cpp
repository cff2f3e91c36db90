#include "expansion/search_path.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "vellum/temp_dir.hpp"

namespace mq::expansion {
namespace {

TEST(SearchPathTest, ToolFoldersThenNvmVersionsThenPath) {
  vellum::testing::TempDir home;
  const std::string h = home.path().string();
  std::filesystem::create_directories(home.path() / ".nvm/versions/node/v20.1.0/bin");
  std::filesystem::create_directories(home.path() / ".nvm/versions/node/v18.0.0");  // no bin folder

  const std::string tools = "/usr/local/bin:/home/linuxbrew/.linuxbrew/bin:" + h +
                            "/.local/bin:/home/linuxbrew/.linuxbrew/opt/node/bin:" + h + "/.volta/bin:" + h +
                            "/.rbenv/shims:" + h + "/.pyenv/shims:" + h + "/.cargo/bin:" + h +
                            "/go/bin:/usr/local/go/bin:" + h + "/.nvm/versions/node/v20.1.0/bin";
  EXPECT_EQ(build_extended_path("/usr/bin:/bin", h), tools + ":/usr/bin:/bin");
  EXPECT_EQ(build_extended_path("", h), tools);

  // without HOME the folders under it are absolute paths from the root
  EXPECT_TRUE(build_extended_path("/p", "").starts_with("/usr/local/bin:/home/linuxbrew/.linuxbrew/bin:/.local/bin:"));
}

TEST(SearchPathTest, TheProcessPathEndsWithPath) {
  const char* path = std::getenv("PATH");
  ASSERT_NE(path, nullptr);
  EXPECT_TRUE(extended_path().ends_with(std::string(":") + path));
  EXPECT_EQ(&extended_path(), &extended_path());
}

}  // namespace
}  // namespace mq::expansion
