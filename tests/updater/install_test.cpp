/*
 * Tests replacing an AppImage on disk and starting the new one after the running program ends. The
 * images are small shell scripts that write "old" or "new" to a marker file, which shows which one
 * ran. A forked child plays the running program, so the test decides when it ends. One test goes
 * through HttpUpdater to show that a wrong signature stops the process before the image is
 * touched.
 */
#include "updater/install.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "updater/signing.hpp"
#include "updater/updater.hpp"
#include "support/loopback_server.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::updater {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// The span only views the string, which must outlive its use.
std::span<const unsigned char> bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// A process standing in for the running program: it ends when the test
// kills it.
pid_t start_stand_in() {
  // The child does nothing but wait, and leaves by _exit so that it never runs the test program's
  // own exit handlers.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::pause();
    ::_exit(0);
  }
  return pid;
}

// Waiting for the child reaps it. A killed but unreaped child stays a zombie whose pid still
// exists.
void end(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Polls for about 10 seconds (400 times 25 ms), with a last look after the final sleep.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 400; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return condition();
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

class AppImageInstallTest : public ::testing::Test {
 protected:
  AppImageInstallTest() {
    write_text(image_, "#!/bin/sh\necho old > '" + marker_.string() + "'\n");
    fs::permissions(image_, fs::perms(0755));
  }

  // Must stay first: the members below build their paths from it, and members are initialized in
  // declaration order.
  vellum::testing::TempDir dir_;
  fs::path image_ = dir_.path() / "MirabelQuill.AppImage";
  fs::path marker_ = dir_.path() / "marker";
  std::string new_image_ = "#!/bin/sh\necho new > '" + (dir_.path() / "marker").string() + "'\n";
};

TEST_F(AppImageInstallTest, ReplacesTheImageAndStartsItOnceThisProcessEnds) {
  const pid_t program = start_stand_in();
  int ended = 0;
  AppImageInstaller installer(image_, program, [&] { ++ended; });

  const auto result = installer.install(bytes(new_image_));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(read_text(image_), new_image_);
  struct stat st {};
  ASSERT_EQ(::stat(image_.c_str(), &st), 0);
  // The mask includes the setuid, setgid and sticky bits, so the new image must have exactly the
  // old one's mode.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"MirabelQuill.AppImage"});  // no temporary left

  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the new one must still be waiting
  EXPECT_FALSE(fs::exists(marker_));
  end(program);
  // Reading a marker that does not exist yet gives an empty string, so polling can begin before
  // the new image has written it.
  ASSERT_TRUE(eventually([&] { return read_text(marker_) == "new\n"; }));
}

TEST_F(AppImageInstallTest, OtherInstallationsAreRefused) {
  int ended = 0;
  AppImageInstaller none(std::nullopt, ::getpid(), [&] { ++ended; });
  const auto refused = none.install(bytes(new_image_));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("cannot update itself"), std::string::npos);

  fs::create_directory(dir_.path() / "folder");
  AppImageInstaller folder(dir_.path() / "folder", ::getpid(), [&] { ++ended; });
  EXPECT_FALSE(folder.install(bytes(new_image_)));
  EXPECT_EQ(ended, 0);
}

TEST_F(AppImageInstallTest, ABadSignatureLeavesTheOldImage) {
  const std::string old = read_text(image_);
  testing::SigningKey key(dir_.path(), "release"), other(dir_.path(), "other");
  const auto staged = dir_.path() / "staged";
  write_text(staged, new_image_);
  testing::LoopbackServer server;
  server.serve("/package", {.body = new_image_});

  const records::Value plugin{{"endpoints", records::Value::array({server.url("/latest.json")})},
                              {"pubkey", key.public_key()}};
  auto settings = read_updater_settings(plugin, "5.3.2");
  ASSERT_TRUE(settings) << settings.error();
  // Without this the download would be refused and the test would pass without reaching the
  // signature check.
  settings->fetch.allow_loopback_http = true;
  int ended = 0;
  HttpUpdater updater(*settings, std::make_shared<AppImageInstaller>(image_, ::getpid(), [&] { ++ended; }));

  // A genuine signature of the same bytes, made with the other key, so the key is all that
  // differs.
  const Release release{.version = "5.4.0", .url = server.url("/package"), .signature = other.sign(staged)};
  EXPECT_FALSE(updater.download_and_install(release, {}, {}));
  EXPECT_EQ(read_text(image_), old);
  EXPECT_EQ(ended, 0);
}

TEST(RelaunchTest, StartsTheAppImageWhenThereIsOne) {
  const char* saved = std::getenv("APPIMAGE");
  // Copied because later setenv calls may invalidate the pointer from getenv.
  const std::string restore = saved ? saved : "";
  ::setenv("APPIMAGE", "/opt/MirabelQuill.AppImage", 1);
  EXPECT_EQ(relaunch_program(), "/opt/MirabelQuill.AppImage");
  ::setenv("APPIMAGE", "relative.AppImage", 1);
  // A relative path is not used and falls back to the running executable.
  EXPECT_EQ(relaunch_program(), "/proc/self/exe");
  ::unsetenv("APPIMAGE");
  EXPECT_EQ(relaunch_program(), "/proc/self/exe");
  if (saved) ::setenv("APPIMAGE", restore.c_str(), 1);
}

}  // namespace
}  // namespace mq::updater
