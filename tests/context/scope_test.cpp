#include "context/scope.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace mq::context {
namespace {

namespace fs = std::filesystem;

TEST(Glob, StarsMatchAnyRunIncludingNone) {
  struct Row {
    const char* pattern;
    const char* text;
    bool expected;
  };
  const Row rows[] = {
      {"editor_*", "editor_", true},
      {"editor_*", "editor_12", true},
      {"editor_*", "editor", false},
      {"main", "main", true},
      {"main", "main2", false},
      {"*", "", true},
      {"https://*", "https://a/b?c", true},
      {"https://*", "http://a", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"*.png", "x.png.png", true},
      {"", "", true},
  };
  for (const auto& row : rows)
    EXPECT_EQ(glob_match(row.pattern, row.text), row.expected) << row.pattern << " " << row.text;
}

class PathScope : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("mq-scope-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "data/sub");
    fs::create_directories(root_ / "elsewhere");
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "data/link");
    folders_ = {{"$APPDATA", root_ / "data"}, {"$HOME", root_}};
  }
  void TearDown() override { fs::remove_all(root_); }

  bool inside(const fs::path& path, std::initializer_list<const char*> allow,
              std::initializer_list<const char*> deny = {}) {
    Scope scope;
    for (const char* p : allow) scope.allow.push_back(records::Value{{"path", p}});
    for (const char* p : deny) scope.deny.push_back(records::Value{{"path", p}});
    const Scope* scopes[] = {&scope};
    return path_in_scope(path, scopes, folders_);
  }

  fs::path root_;
  FolderVariables folders_;
};

TEST_F(PathScope, FolderPatternsCoverTheFolderAndBelow) {
  EXPECT_TRUE(inside(root_ / "data", {"$APPDATA/**"}));
  EXPECT_TRUE(inside(root_ / "data/sub/new.png", {"$APPDATA/**"}));
  EXPECT_FALSE(inside(root_ / "database", {"$APPDATA/**"}));
  EXPECT_FALSE(inside(root_ / "elsewhere/x", {"$APPDATA/**"}));
  EXPECT_TRUE(inside("/any/where", {"**"}));
  EXPECT_TRUE(inside(root_ / "data/sub/a.png", {"$APPDATA/sub/*.png"}));
  EXPECT_FALSE(inside(root_ / "data/sub/a.jpg", {"$APPDATA/sub/*.png"}));
}

TEST_F(PathScope, NoWayOut) {
  // "..", a symbolic link out of the folder, a relative path, an unknown variable.
  EXPECT_FALSE(inside(root_ / "data/../elsewhere/x", {"$APPDATA/**"}));
  EXPECT_FALSE(inside(root_ / "data/link/x", {"$APPDATA/**"}));
  EXPECT_FALSE(inside("data/sub/x", {"**"}));
  EXPECT_FALSE(inside(root_ / "data/x", {"$APPSUPPORT/**"}));
  EXPECT_TRUE(inside(root_ / "data/x", {"$APPSUPPORT/**", "$APPDATA/**"}));
  // A deny pattern wins.
  EXPECT_FALSE(inside(root_ / "data/sub/x", {"$APPDATA/**"}, {"$APPDATA/sub/**"}));
  // No scope at all admits nothing.
  EXPECT_FALSE(path_in_scope(root_ / "data/x", {}, folders_));
}

TEST(UrlScope, AllowAndDeny) {
  Scope scope;
  for (const char* p : {"mailto:*", "https://*"}) scope.allow.push_back(records::Value{{"url", p}});
  scope.deny.push_back(records::Value{{"url", "https://bad.example/*"}});
  EXPECT_TRUE(url_in_scope("mailto:a@b.c", scope));
  EXPECT_TRUE(url_in_scope("https://good.example/x", scope));
  EXPECT_FALSE(url_in_scope("https://bad.example/x", scope));
  EXPECT_FALSE(url_in_scope("http://good.example/x", scope));
  EXPECT_FALSE(url_in_scope("file:///etc/passwd", scope));
}

}  // namespace
}  // namespace mq::context
