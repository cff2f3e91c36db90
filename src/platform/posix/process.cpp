// ProcessLauncher over posix_spawn: our own program lookup over the
// request's search path, pipes for both outputs read together with poll, and
// the exit status from waitpid.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/process.hpp"
#include "platform/posix/unique_fd.hpp"

extern char** environ;

namespace mq::platform {
namespace {

using vellum::IoError;

using posix::UniqueFd;

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

base::Result<void, IoError> open_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return base::unexpected(IoError::from_errno(errno));
  pipe.read_end = UniqueFd(fds[0]);
  pipe.write_end = UniqueFd(fds[1]);
  return {};
}

// A started child: killed and reaped if the run is left before it was
// waited for (a read error, an exception), so no zombie stays behind.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The exit code, none when a signal ended it.
  base::Result<std::optional<int>, IoError> wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return base::unexpected(IoError::from_errno(errno));
    }
    pid_ = -1;
    if (WIFEXITED(status)) return std::optional<int>(WEXITSTATUS(status));
    return std::optional<int>();
  }

 private:
  pid_t pid_;
};

// posix_spawn file actions and attributes, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The file to execute for `program`, or the errno of the failed lookup: a
// name with a '/' as it is, else the first executable regular file of that
// name in the search path's folders. A match that is not executable gives
// EACCES when nothing later is.
base::Result<std::string, int> resolve(const std::string& program, std::string_view search_path) {
  if (program.empty()) return base::unexpected(ENOENT);
  if (program.find('/') != std::string::npos) return program;
  int failure = ENOENT;
  std::size_t begin = 0;
  while (begin <= search_path.size()) {
    std::size_t end = search_path.find(':', begin);
    if (end == std::string_view::npos) end = search_path.size();
    const std::string_view folder = search_path.substr(begin, end - begin);
    std::string candidate = folder.empty() ? std::string(".") : std::string(folder);
    candidate += '/';
    candidate += program;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      failure = EACCES;
    }
    begin = end + 1;
  }
  return base::unexpected(failure);
}

// This process's environment with PATH replaced by the request's search path
// and its defaults added where the name is not set.
std::vector<std::string> child_environment(const ProcessRequest& request) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::string_view(*entry).starts_with("PATH=")) continue;
    env.emplace_back(*entry);
  }
  for (const std::string& fallback : request.default_env) {
    const std::string_view name = std::string_view(fallback).substr(0, fallback.find('=') + 1);
    const auto set = std::find_if(env.begin(), env.end(), [&](const std::string& e) { return e.starts_with(name); });
    if (set == env.end()) env.push_back(fallback);
  }
  env.push_back("PATH=" + request.search_path);
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Reads both pipes until each reaches its end.
base::Result<void, IoError> drain(UniqueFd& out_fd, UniqueFd& err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd.get(), POLLIN, 0}, {err_fd.get(), POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return base::unexpected(IoError::from_errno(errno));
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        fds[i].fd = -1;  // poll passes over negative descriptors
        --open;
      } else if (errno != EINTR && errno != EAGAIN) {
        return base::unexpected(IoError::from_errno(errno));
      }
    }
  }
  out_fd.reset();
  err_fd.reset();
  return {};
}

class PosixLauncher final : public ProcessLauncher {
 public:
  base::Result<ProcessOutput, IoError> run(const ProcessRequest& request) override {
    bool nul = has_nul(request.program) || has_nul(request.search_path);
    for (const auto& a : request.args) nul = nul || has_nul(a);
    for (const auto& e : request.default_env) nul = nul || has_nul(e);
    if (nul) return base::unexpected(IoError::custom(IoError::Kind::InvalidInput, "nul byte found in provided data"));

    auto path = resolve(request.program, request.search_path);
    if (!path) return base::unexpected(IoError::from_errno(path.error()));

    std::vector<std::string> argv_texts;
    argv_texts.reserve(request.args.size() + 1);
    argv_texts.push_back(request.program);
    argv_texts.insert(argv_texts.end(), request.args.begin(), request.args.end());
    std::vector<std::string> env_texts = child_environment(request);
    std::vector<char*> argv = c_strings(argv_texts);
    std::vector<char*> envp = c_strings(env_texts);

    Pipe out, err;
    MQ_TRY_VOID(open_pipe(out));
    MQ_TRY_VOID(open_pipe(err));

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out.write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write_end.get(), STDERR_FILENO);
    // The child starts with no blocked signals and with the signals a host
    // process commonly ignores back at their defaults, as a shell would
    // start it.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path->c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    if (rc != 0) return base::unexpected(IoError::from_errno(rc));
    Child child(pid);
    out.write_end.reset();
    err.write_end.reset();

    ProcessOutput output;
    MQ_TRY_VOID(drain(out.read_end, err.read_end, output.out, output.err));
    MQ_TRY(output.exit_code, child.wait());
    return output;
  }
};

}  // namespace

ProcessLauncher& system_launcher() {
  static PosixLauncher launcher;
  return launcher;
}

}  // namespace mq::platform
