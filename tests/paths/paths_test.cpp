#include "paths/paths.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/log.hpp"
#include "vellum/temp_dir.hpp"
#include <fstream>

namespace mq::paths {
namespace {

namespace fs = std::filesystem;

KnownFolders folders_of(std::map<std::string, std::string> env, std::optional<fs::path> passwd = std::nullopt) {
  return known_folders([&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  }, passwd);
}

TEST(PathsTest, KnownFoldersFollowTheXdgRules) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<fs::path> passwd;
    std::optional<fs::path> data, state;
  };
  const Case cases[] = {
      {"home only", {{"HOME", "/h"}}, std::nullopt, "/h/.local/share", "/h/.local/state"},
      {"xdg set", {{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}, {"XDG_STATE_HOME", "/s"}}, std::nullopt, "/d", "/s"},
      {"relative xdg ignored", {{"HOME", "/h"}, {"XDG_DATA_HOME", "d"}, {"XDG_STATE_HOME", ""}}, std::nullopt,
       "/h/.local/share", "/h/.local/state"},
      {"passwd home", {{"HOME", ""}}, fs::path("/pw"), "/pw/.local/share", "/pw/.local/state"},
      {"no home", {}, std::nullopt, std::nullopt, std::nullopt},
      {"no home, xdg set", {{"XDG_DATA_HOME", "/d"}}, std::nullopt, "/d", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto f = folders_of(c.env, c.passwd);
    EXPECT_EQ(f.data, c.data) << c.name;
    EXPECT_EQ(f.state, c.state) << c.name;
  }
}

TEST(PathsTest, FoldersUnderTheBaseFolders) {
  vellum::testing::TempDir tmp;
  const KnownFolders f{tmp.path() / "data", tmp.path() / "state"};
  base::log::ScopedCapture capture(base::log::Level::Info);

  EXPECT_EQ(get_app_data_dir(f), tmp.path() / "data/com.mirabelquill");
  EXPECT_EQ(get_logs_dir(f), tmp.path() / "state/com.mirabelquill.pro/logs");
  const std::string db = get_db_path(f);
  EXPECT_EQ(db, (tmp.path() / "data/com.mirabelquill/db").string());
  EXPECT_TRUE(fs::is_directory(db));
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Info, "[Paths] Database path: " + db));
  EXPECT_FALSE(fs::exists(get_logs_dir(f)));

  const auto info = get_path_info(f);
  EXPECT_EQ(info.app_data_dir, (tmp.path() / "data/com.mirabelquill").string());
  EXPECT_EQ(info.db_path, db);
  EXPECT_EQ(info.log_path, get_logs_dir(f).string());
  EXPECT_EQ(info.system_data_dir, (tmp.path() / "data").string());
  EXPECT_EQ(info.system_local_data_dir, (tmp.path() / "state").string());
  EXPECT_EQ(info.os, "linux");
}

TEST(PathsTest, UnavailableFoldersFallBackUnderTheCurrentFolder) {
  vellum::testing::TempDir tmp;
  const auto previous = fs::current_path();
  fs::current_path(tmp.path());
  base::log::ScopedCapture capture(base::log::Level::Info);

  const KnownFolders none;
  EXPECT_EQ(get_app_data_dir(none), std::nullopt);
  EXPECT_EQ(get_logs_dir(none), fs::path("./com.mirabelquill.pro/logs"));
  const auto info = get_path_info(none);
  EXPECT_EQ(info.db_path, "./mirabelquill/db");
  EXPECT_TRUE(fs::is_directory(tmp.path() / "mirabelquill/db"));
  EXPECT_EQ(info.app_data_dir, std::nullopt);
  EXPECT_EQ(info.system_data_dir, std::nullopt);
  EXPECT_EQ(info.system_local_data_dir, std::nullopt);
  EXPECT_EQ(info.log_path, "./com.mirabelquill.pro/logs");
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Error, "[Paths] Failed to get data directory, using fallback"));
  fs::current_path(previous);
}

TEST(PathsTest, DatabaseFolderThatCannotBeCreatedIsLogged) {
  vellum::testing::TempDir tmp;
  std::ofstream(tmp.path() / "file") << "x";
  base::log::ScopedCapture capture(base::log::Level::Info);
  const std::string db = get_db_path({tmp.path() / "file", std::nullopt});
  EXPECT_EQ(db, (tmp.path() / "file/com.mirabelquill/db").string());
  bool logged = false;
  for (const auto& line : capture.sink().lines()) {
    logged |= line.level == base::log::Level::Error &&
              line.message.starts_with("[Paths] Failed to create database directory: ");
  }
  EXPECT_TRUE(logged);
}

TEST(PathsTest, PathTextReplacesIllFormedBytes) {
  EXPECT_EQ(path_text(fs::path("/a/\xff/b")), "/a/\xEF\xBF\xBD/b");
}

}  // namespace
}  // namespace mq::paths
