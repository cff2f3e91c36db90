/*
 * Runs a virtual X server, and optionally a window manager, as child processes and ties their
 * lives to one object. The constructor starts Xvfb, learns its display number through a pipe and
 * exports it as DISPLAY before it starts anything else, since the children inherit the
 * environment. Programs run to completion through `run` and `output_of` are reaped there, while
 * those from `spawn` are recorded and ended by `stop` or the destructor. Each child leads its own
 * process group, which lets `end_group` signal a program together with its children.
 */
#include "support/x11_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace mq::testing {
namespace {

std::runtime_error failure(const std::string& what) {
  return std::runtime_error("X11Display: " + what);
}

// Starts argv in its own process group; `out_fd`, when not -1, becomes its
// standard output, and `keep_fd` stays open in the child.
pid_t start(const std::vector<std::string>& argv, int out_fd = -1, int keep_fd = -1) {
  // The pointers borrow the strings of `argv`, which outlive the spawn call; the array must end
  // with a null pointer.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy that dup2 makes on standard output is not close-on-exec, so it survives the exec
  // while the pipe's original descriptor closes.
  if (out_fd != -1) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  if (keep_fd != -1) {
    // The descriptor is close-on-exec in this process; the child needs it.
    posix_spawn_file_actions_adddup2(&actions, keep_fd, keep_fd);
  }

  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number itself, so the message is built from `rc` and not from
  // errno.
  if (rc != 0) throw failure("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

// Reaps the child and maps its end to one number as a shell does: exit 3 gives 3, death by SIGKILL
// (9) gives 137. -1 means that waitpid itself failed, for instance because the child was already
// reaped.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) == -1) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// SIGTERM to the group, then SIGKILL if it has not ended within a second.
void end_group(pid_t pid) {
  kill(-pid, SIGTERM);
  // The WNOHANG call also reaps the child once it has ended, so the blocking wait below is needed
  // just for a child that had to be killed.
  const bool ended = X11Display::wait_until(
      [pid] {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) == pid;
      },
      std::chrono::seconds(1));
  if (!ended) {
    kill(-pid, SIGKILL);
    wait_for(pid);
  }
}

// Reads the display number Xvfb writes on -displayfd, as it comes.
std::string read_display_number(int fd, pid_t server) {
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Waits at most 100 ms at a time, so that the loop also notices a dead server and the
    // deadline. The number may arrive in pieces: "9" and then "9\n" make "99", as the newline
    // marks its end.
    if (poll(&p, 1, 100) > 0) {
      char buf[32];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;  // the server closed it without a number: it failed
      number.append(buf, static_cast<std::size_t>(n));
      if (number.find('\n') != std::string::npos) {
        number.erase(number.find('\n'));
        return number;
      }
    }
    int status = 0;
    if (waitpid(server, &status, WNOHANG) == server) throw failure("Xvfb exited while starting");
  }
  throw failure("Xvfb did not report its display number");
}

}  // namespace

X11Display::X11Display() : X11Display(Options{}) {}

X11Display::X11Display(Options options) {
  int fds[2];
  // Close-on-exec keeps both ends out of other programs; the server gets the write end through
  // `keep_fd`.
  if (pipe2(fds, O_CLOEXEC) != 0) throw failure(std::string("pipe: ") + std::strerror(errno));
  try {
    std::vector<std::string> argv = {
        "Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-noreset", "-screen", "0",
        std::to_string(options.width) + "x" + std::to_string(options.height) + "x" + std::to_string(options.depth)};
    argv.insert(argv.end(), options.server_args.begin(), options.server_args.end());
    server_ = start(argv, -1, fds[1]);
    // With this copy open, the read end would never report end of file when the server dies
    // without writing.
    close(fds[1]);
    name_ = ":" + read_display_number(fds[0], server_);
    close(fds[0]);
  } catch (...) {
    close(fds[0]);
    if (server_ != -1) end_group(server_);
    throw;
  }
  // Has to come before the helpers below: openbox and xprop get no display argument and find the
  // server through this variable.
  setenv("DISPLAY", name_.c_str(), 1);

  try {
    if (run({"setxkbmap", "-display", name_, "us"}) != 0) throw failure("setxkbmap us failed");
    if (options.window_manager) {
      spawn({"openbox", "--sm-disable"});
      // openbox announces itself on the root window once it manages the screen.
      const bool managed = wait_until([this] {
        return run({"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"}) == 0;
      });
      if (!managed) throw failure("openbox did not start");
    }
  } catch (...) {
    // The destructor does not run after a throwing constructor, so openbox, recorded by `spawn`,
    // and the server are ended here, clients first.
    for (pid_t child : children_) end_group(child);
    end_group(server_);
    throw;
  }
}

X11Display::~X11Display() {
  // Last started, first ended, and the server after its clients, so that they do not lose their
  // connection while shutting down.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) end_group(*it);
  end_server();
}

void X11Display::end_server() {
  // -1 marks a server already ended, which lets the destructor follow an explicit `end_server`
  // without signalling that pid again.
  if (server_ == -1) return;
  end_group(server_);
  server_ = -1;
}

int X11Display::run(const std::vector<std::string>& argv) const { return wait_for(start(argv)); }

bool X11Display::focus_window(const std::string& title, FocusBy how, std::chrono::milliseconds limit) const {
  const char* action = how == FocusBy::kWindowManager ? "windowactivate" : "windowfocus";
  // xdotool takes the name as a regular expression; the anchors keep "Notes" from matching "Notes
  // 2". The limit is checked between attempts, so a running xdotool is not interrupted by it.
  return wait_until(
      [&] { return run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$", action, "--sync"}) == 0; },
      limit);
}

std::string X11Display::output_of(const std::vector<std::string>& argv) const {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw failure(std::string("pipe: ") + std::strerror(errno));
  pid_t pid = -1;
  try {
    pid = start(argv, fds[1]);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  // While this process held the write end open, the loop below would never see end of file.
  close(fds[1]);
  std::string out;
  char buf[4096];
  // Drains the pipe before waiting for the child: a program that writes more than the pipe holds
  // would otherwise block and never exit.
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  const int status = wait_for(pid);
  if (status != 0) throw failure(argv[0] + " exited with " + std::to_string(status));
  return out;
}

pid_t X11Display::spawn(const std::vector<std::string>& argv) {
  const pid_t pid = start(argv);
  children_.push_back(pid);
  return pid;
}

void X11Display::stop(pid_t pid) {
  const auto it = std::find(children_.begin(), children_.end(), pid);
  // A pid this object did not spawn, or has already stopped, is ignored. Erasing it keeps the
  // destructor from signalling a number the system may have given to another process.
  if (it == children_.end()) return;
  children_.erase(it);
  end_group(pid);
}

void X11Display::pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

}  // namespace mq::testing
