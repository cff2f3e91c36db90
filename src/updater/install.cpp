/*
 * Swaps the AppImage file on disk and hands over to the new one. An install goes through three
 * steps, each taken only when the one before succeeded: the file is replaced, a detached shell is
 * left waiting for a process to end, and the end callback runs. The shell has to be started first
 * because the callback may not return.
 */
#include "updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "platform/posix/unique_fd.hpp"

namespace mq::updater {
namespace {

std::string errno_text(int e) { return std::strerror(e); }

// Writes `package` beside `image` and renames it over it, durably.
base::Result<void, std::string> replace_image(const std::filesystem::path& image,
                                              std::span<const unsigned char> package) {
  const auto fail = [&](std::string_view what, int e) {
    return base::unexpected(fmt::format("Failed to install the update to {}: {}: {}", image.string(), what, errno_text(e)));
  };
  struct stat st {};
  // lstat does not follow a symbolic link, so a link fails the regular-file test below; rename
  // would replace the link and leave its target as it was.
  if (::lstat(image.c_str(), &st) != 0) return fail("cannot read the installed image", errno);
  if (!S_ISREG(st.st_mode)) {
    return base::unexpected(fmt::format("Cannot update {}: not a regular file", image.string()));
  }
  const auto folder = image.parent_path();
  // The same folder keeps both names on one file system, which rename needs. mkostemp overwrites
  // the six X in place, so `temp` then holds the real name.
  std::string temp = (folder / ("." + image.filename().string() + ".update-XXXXXX")).string();
  platform::posix::UniqueFd file(::mkostemp(temp.data(), O_CLOEXEC));
  if (file.get() < 0) return fail("cannot create the new image", errno);
  // `e` receives errno as the call is made, before unlink can change it.
  const auto discard = [&](std::string_view what, int e) {
    ::unlink(temp.c_str());
    return fail(what, e);
  };
  if (!platform::posix::write_all(file.get(), package)) return discard("cannot write the new image", errno);
  if (::fchmod(file.get(), 0755) != 0) return discard("cannot make the new image executable", errno);
  // The bytes must be on disk before the rename is, or a crash could leave the image's name on an
  // incomplete file.
  if (::fsync(file.get()) != 0) return discard("cannot sync the new image", errno);
  if (::rename(temp.c_str(), image.c_str()) != 0) return discard("cannot put the new image in place", errno);
  platform::posix::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The temporary name is gone after the rename, so this uses fail and not discard.
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) return fail("cannot sync the folder", errno);
  return {};
}

}  // namespace

std::optional<std::filesystem::path> running_appimage() {
  const char* value = std::getenv("APPIMAGE");
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::filesystem::path relaunch_program() {
  if (auto image = running_appimage()) return *image;
  return "/proc/self/exe";
}

base::Result<void, std::string> start_after_exit(pid_t pid, const std::filesystem::path& program) {
  // Everything the children use is made before fork: after it only
  // async-signal-safe calls are allowed in a threaded process.
  const std::string pid_text = std::to_string(pid);
  const std::string program_text = program.string();
  // In the script $0 is "sh", $1 the process id and $2 the path. Passed as arguments, a path with
  // spaces or quotes is not parsed as shell text.
  const char* argv[] = {"sh", "-c", "while kill -0 \"$1\"; do sleep 0.1; done; exec \"$2\"", "sh",
                        pid_text.c_str(), program_text.c_str(), nullptr};
  const pid_t child = ::fork();
  if (child < 0) return base::unexpected(fmt::format("Failed to start the new version: {}", errno_text(errno)));
  if (child == 0) {
    ::setsid();
    // The middle child leaves at once and the grandchild becomes the shell, so this process has no
    // long-lived child to reap.
    if (::fork() != 0) ::_exit(0);
    ::close_range(3, ~0U, 0);
    ::execv("/bin/sh", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return {};
}

AppImageInstaller::AppImageInstaller(std::optional<std::filesystem::path> image, pid_t waited,
                                     std::function<void()> end_process)
    : image_(std::move(image)), waited_(waited), end_process_(std::move(end_process)) {}

base::Result<void, std::string> AppImageInstaller::install(std::span<const unsigned char> package) {
  if (!image_) {
    return base::unexpected(std::string(
        "This installation cannot update itself: only the AppImage build can. Please install the new version "
        "with your package manager."));
  }
  if (auto replaced = replace_image(*image_, package); !replaced) return replaced;
  if (auto started = start_after_exit(waited_, *image_); !started) return started;
  end_process_();
  return {};
}

}  // namespace mq::updater
