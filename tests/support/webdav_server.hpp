// A real WebDAV server for the tests and the benchmark: Debian's Apache
// (mod_dav, mod_dav_fs, Basic authentication against an htpasswd file)
// with a configuration of its own in a temporary folder, listening on
// 127.0.0.1 at a free port. A system server the package may have started is
// never used.
//
// The server is started as `apache2 -f <conf> -DFOREGROUND`, ready once a
// connection succeeds, and stopped by SIGTERM to that process id, which is
// then waited for. As root its children run as www-data, which owns the
// document and lock folders. Its access log holds one line per request,
// "%r %>s %I": the request line, the final status and the bytes received.
// Construction throws when the server cannot start: the tests fail, never
// skip.
//
// Thread-safety: one thread uses an object.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/temp_dir.hpp"

namespace mq::testing {

class WebDavServer {
 public:
  struct User {
    std::string name;
    std::string password;
  };
  // One request of the access log.
  struct Request {
    std::string method;
    std::string path;
    int status = 0;
    std::uint64_t received = 0;  // bytes received, headers included
  };

  explicit WebDavServer(std::vector<User> users = {{"alice", "secret"}});
  ~WebDavServer();
  WebDavServer(const WebDavServer&) = delete;
  WebDavServer& operator=(const WebDavServer&) = delete;

  // "http://127.0.0.1:PORT" + path.
  std::string url(std::string_view path = "") const;
  // The folder the server's root maps to.
  const std::filesystem::path& documents() const { return documents_; }

  // The requests logged so far, in order, waiting up to 5 s for at least
  // `at_least` of them (Apache logs a request after it has answered).
  std::vector<Request> requests(std::size_t at_least = 0) const;
  // Forgets the requests logged so far, once the log has settled.
  void clear_requests();

  // Writes a file under the document root, as the server's own.
  void put_file(std::string_view path, std::string_view content) const;

 private:
  void start();
  void stop();

  vellum::testing::TempDir dir_;
  std::filesystem::path documents_;
  std::filesystem::path access_log_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace mq::testing
