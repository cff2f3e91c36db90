// Installing a verified package: this build ships as an AppImage, so the
// package is the new image and installing replaces the running one.
//
// The image named by APPIMAGE (set by the AppImage runtime) is replaced when
// it is a regular file in a folder we may write: the bytes go to a new file
// beside it (mode 0755), are synced, renamed over it and the folder synced,
// so the old image or the new one is there whatever happens. Then the new
// image is handed the turn: a detached shell waits for this process to end
// and starts it, with none of our open files, and `end_process` runs
// (the program closes its store and exits 0 there). Any other installation
// cannot be updated in place and fails with a text saying so.
//
// Thread-safety: install may run on any thread; one at a time per installer.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"

namespace mq::updater {

class Installer {
 public:
  virtual ~Installer() = default;
  // Returns only when the package could not be installed, or when ending
  // the process is left to `end_process` and it returned (tests).
  virtual base::Result<void, std::string> install(std::span<const unsigned char> package) = 0;
};

// The running AppImage: APPIMAGE when it holds an absolute path, else none.
std::optional<std::filesystem::path> running_appimage();

// What a restart starts: the running AppImage, else the process's own
// executable (/proc/self/exe). Inside an AppImage the executable lies in the
// image's mount, which ends with this process.
std::filesystem::path relaunch_program();

// Starts `sh -c 'while kill -0 "$1"; do sleep 0.1; done; exec "$2"' sh PID
// PROGRAM` detached (its own session, no file of ours open beyond the
// standard three), so PROGRAM starts once process PID has ended.
base::Result<void, std::string> start_after_exit(pid_t pid, const std::filesystem::path& program);

class AppImageInstaller : public Installer {
 public:
  // `image`: the AppImage to replace (running_appimage()); `waited`: the
  // process whose end the new image waits for (this one).
  AppImageInstaller(std::optional<std::filesystem::path> image, pid_t waited, std::function<void()> end_process);

  base::Result<void, std::string> install(std::span<const unsigned char> package) override;

 private:
  std::optional<std::filesystem::path> image_;
  pid_t waited_;
  std::function<void()> end_process_;
};

}  // namespace mq::updater
