/*
 * Runs a private Apache as a child process and reads its traffic back from its access log. The
 * constructor prepares folders, passwords and a configuration, then calls `start` with a new port
 * until a server answers or three attempts are spent. `pid_` is the state that ties this together:
 * it is negative unless a server is running, which drives both the retry loop and `stop`.
 * `requests` and `clear_requests` work on the log file alone, so both allow for Apache writing to
 * it late.
 */
#include "support/webdav_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace mq::testing {
namespace {

constexpr const char* kApache = "/usr/sbin/apache2";
constexpr const char* kHtpasswd = "/usr/bin/htpasswd";
constexpr const char* kModules = "/usr/lib/apache2/modules";

// Runs a program to its end; its exit status, or -1 when it did not start.
int run(const std::vector<std::string>& argv) {
  // The pointers borrow the strings of `argv`, which outlive the spawn; the list must end in a
  // null pointer.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program killed by a signal also gives -1, so comparing with 0 catches every kind of failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binding to port 0 makes the kernel choose a free port, and `getsockname` reads back which. The
// socket is closed before Apache binds, so another process can take the port in between; the
// constructor's retries cover that.
std::uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("WebDavServer: no free loopback port");
  }
  close(fd);
  return ntohs(addr.sin_port);
}

bool accepts_connections(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// A file that cannot be opened reads as an empty string, so a log that does not exist yet counts
// as no requests.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void give_to(const std::filesystem::path& path, uid_t uid, gid_t gid) {
  if (chown(path.c_str(), uid, gid) != 0) throw std::runtime_error("WebDavServer: chown " + path.string());
}

}  // namespace

WebDavServer::WebDavServer(std::vector<User> users) {
  const auto& root = dir_.path();
  documents_ = root / "documents";
  access_log_ = root / "access.log";
  std::filesystem::create_directories(documents_);
  std::filesystem::create_directories(root / "lock");

  const std::string users_file = (root / "users").string();
  for (std::size_t i = 0; i < users.size(); ++i) {
    std::vector<std::string> argv = {kHtpasswd, "-b", "-B"};
    // `-c` creates the file anew, so only the first user gets it; repeating it would drop the
    // users already added.
    if (i == 0) argv.push_back("-c");
    argv.insert(argv.end(), {users_file, users[i].name, users[i].password});
    if (run(argv) != 0) throw std::runtime_error("WebDavServer: htpasswd failed (is apache2-utils installed?)");
  }

  // Only root can switch users. Otherwise Apache keeps the caller's identity, which already owns
  // these folders.
  const bool as_root = geteuid() == 0;
  std::string run_as;
  if (as_root) {
    // Apache's children switch to www-data: they must reach the folders.
    const passwd* www = getpwnam("www-data");
    if (!www) throw std::runtime_error("WebDavServer: no www-data user");
    std::filesystem::permissions(root, std::filesystem::perms(0755));
    give_to(documents_, www->pw_uid, www->pw_gid);
    give_to(root / "lock", www->pw_uid, www->pw_gid);
    chmod(users_file.c_str(), 0644);
    run_as = "User www-data\nGroup www-data\n";
  }

  std::string modules;
  // Each name serves twice: "dav" becomes `dav_module` and `mod_dav.so`.
  for (const char* m : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic", "dav",
                        "dav_fs", "dir"}) {
    modules += std::string("LoadModule ") + m + "_module " + kModules + "/mod_" + m + ".so\n";
  }
  // The configuration is rewritten on each attempt because the port is part of it.
  for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
    port_ = free_port();
    std::ofstream conf(root / "httpd.conf", std::ios::trunc);
    conf << "ServerRoot \"" << root.string() << "\"\n"
         << "ServerName 127.0.0.1\n"
         << "Listen 127.0.0.1:" << port_ << "\n"
         << "PidFile \"" << (root / "httpd.pid").string() << "\"\n"
         << "ErrorLog \"" << (root / "error.log").string() << "\"\n"
         << modules << run_as << "LogFormat \"%r %>s %I\" requests\n"
         << "CustomLog \"" << access_log_.string() << "\" requests\n"
         << "DAVLockDB \"" << (root / "lock" / "DAVLock").string() << "\"\n"
         << "DocumentRoot \"" << documents_.string() << "\"\n"
         << "<Directory \"" << documents_.string() << "\">\n"
         << "  Dav On\n  AuthType Basic\n  AuthName \"webdav\"\n"
         << "  AuthUserFile \"" << users_file << "\"\n"
         << "  Require valid-user\n</Directory>\n";
    conf.close();
    start();
  }
  if (pid_ < 0) throw std::runtime_error("WebDavServer: Apache did not start: " + read_file(root / "error.log"));
}

void WebDavServer::start() {
  const std::string conf = (dir_.path() / "httpd.conf").string();
  std::vector<std::string> argv = {kApache, "-f", conf, "-DFOREGROUND"};
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, kApache, nullptr, nullptr, args.data(), environ) != 0) {
    throw std::runtime_error("WebDavServer: cannot run apache2 (is apache2 installed?)");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // An ended child is reaped here and `pid_` stays -1, which sends the constructor to its next
    // attempt. This comes before the connection check because a foreign listener on the same port
    // would answer that too.
    if (waitpid(pid, &status, WNOHANG) == pid) return;  // ended: the port was taken, say
    if (accepts_connections(port_)) {
      pid_ = pid;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Time is up with the child still running: `stop` acts on `pid_`, so it is set first. `stop`
  // resets it to -1, and the constructor may try again.
  pid_ = pid;
  stop();
}

void WebDavServer::stop() {
  // Makes a second call harmless, and keeps -1 away from `kill`, where it would signal every
  // process the caller may signal.
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

WebDavServer::~WebDavServer() { stop(); }

std::string WebDavServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Reads the whole log again on each pass. At the deadline it returns what there is, possibly fewer
// than `at_least`, without throwing, so callers must check the size.
std::vector<WebDavServer::Request> WebDavServer::requests(std::size_t at_least) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    std::vector<Request> out;
    std::istringstream lines(read_file(access_log_));
    std::string line;
    while (std::getline(lines, line)) {
      // "METHOD PATH HTTP/1.1 STATUS BYTES"
      std::istringstream fields(line);
      Request r;
      std::string protocol;
      // "PUT /a.txt HTTP/1.1 201 312" gives method PUT, path /a.txt, status 201 and 312 bytes
      // received.
      fields >> r.method >> r.path >> protocol >> r.status >> r.received;
      out.push_back(std::move(r));
    }
    if (out.size() >= at_least || std::chrono::steady_clock::now() >= deadline) return out;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void WebDavServer::clear_requests() {
  // Apache logs a request just after its reply has gone out, so the last
  // request a client saw answered may not be logged yet: wait until the log
  // has stopped growing. Apache appends (O_APPEND), so its next line lands
  // at the new end.
  std::uintmax_t size = std::filesystem::file_size(access_log_);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::uintmax_t now = std::filesystem::file_size(access_log_);
    if (now == size) break;
    size = now;
  }
  // The file is emptied in place rather than deleted, because Apache keeps it open and would go on
  // writing to the removed one.
  std::filesystem::resize_file(access_log_, 0);
}

void WebDavServer::put_file(std::string_view path, std::string_view content) const {
  // The leading slash has to go: joining an absolute path would replace `documents_` instead of
  // extending it. "/a/b.txt" lands in a/b.txt below the document root.
  const std::filesystem::path target = documents_ / std::filesystem::path(path).relative_path();
  std::filesystem::create_directories(target.parent_path());
  // The temporary stream closes at the end of this statement, so the content is written before the
  // owner changes.
  std::ofstream(target, std::ios::binary | std::ios::trunc) << content;
  if (geteuid() == 0) {
    const passwd* www = getpwnam("www-data");
    if (www) {
      // Folders made on the way belong to root as well, so ownership is passed on from the file
      // upwards, stopping before `documents_`, which the constructor has already given away. For
      // "/a/b.txt" that is b.txt, then a.
      for (auto p = target; p != documents_ && p.has_parent_path(); p = p.parent_path()) {
        give_to(p, www->pw_uid, www->pw_gid);
      }
    }
  }
}

}  // namespace mq::testing
