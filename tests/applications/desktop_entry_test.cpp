#include "applications/desktop_entry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "vellum/temp_dir.hpp"

namespace mq::applications {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(SplitExecTest, QuotingAndFieldCodes) {
  struct Case {
    std::string exec;
    std::optional<Args> args;
  } cases[] = {
      {"gedit %U", Args{"gedit"}},
      {"  firefox   --new-window %u ", Args{"firefox", "--new-window"}},
      {R"("/opt/My App/run" --flag)", Args{"/opt/My App/run", "--flag"}},
      {R"(sh -c "echo \"\$HOME\" \\ \`x\`")", Args{"sh", "-c", R"(echo "$HOME" \ `x`)"}},
      {"app --name=%c --file=%f %i %k", Args{"app", "--name=", "--file="}},
      {"printf 100%%", Args{"printf", "100%"}},
      {R"(app "" x)", Args{"app", "", "x"}},
      {R"(app "unterminated)", std::nullopt},
      {"%F", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(split_exec(c.exec), c.args) << c.exec;
}

TEST(DesktopEntryTest, ReadsTheDesktopEntryGroupOnly) {
  const auto entry = parse_desktop_entry(
      "# comment\n"
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name = Text\\sEditor\n"
      "Name[de]=Texteditor\n"
      "Exec=gedit %U\n"
      "Icon=org.gnome.gedit\n"
      "NoDisplay=true\n"
      "[Desktop Action new]\n"
      "Name=New Window\n"
      "Exec=other\n"
      "Hidden=true\n");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->type, "Application");
  EXPECT_EQ(entry->name, "Text Editor");
  EXPECT_EQ(entry->exec, "gedit %U");
  EXPECT_EQ(entry->icon, "org.gnome.gedit");
  EXPECT_TRUE(entry->no_display);
  EXPECT_FALSE(entry->hidden);
  EXPECT_FALSE(parse_desktop_entry("[Other]\nName=x\n"));
}

TEST(ResolveProgramTest, SearchesPathAndFollowsLinks) {
  vellum::testing::TempDir dir;
  const auto bin = dir.path() / "bin";
  const auto other = dir.path() / "other";
  fs::create_directories(bin);
  fs::create_directories(other);
  const auto real = other / "real-tool";
  std::ofstream(real) << "#!/bin/sh\n";
  fs::permissions(real, fs::perms(0755));
  fs::create_symlink(real, bin / "tool");
  std::ofstream(bin / "plain") << "not executable";
  fs::permissions(bin / "plain", fs::perms(0644));
  const std::string path = "relative:" + other.string() + "::" + bin.string();

  EXPECT_EQ(resolve_program("tool", path), real);
  EXPECT_EQ(resolve_program((bin / "tool").string(), ""), real);
  EXPECT_EQ(resolve_program("real-tool", path), real);
  EXPECT_FALSE(resolve_program("plain", path));
  EXPECT_FALSE(resolve_program("missing", path));
  EXPECT_FALSE(resolve_program("bin/tool", dir.path().string()));  // relative paths are not searched
}

}  // namespace
}  // namespace mq::applications
