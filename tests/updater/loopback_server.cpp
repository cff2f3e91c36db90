/*
 * Implements the loopback server as one thread that polls the listening socket and a stop pipe.
 * Tests fill the route table from their own thread under a mutex, and the server thread copies a
 * route out under the same mutex before answering. The destructor wakes the thread through the
 * pipe and joins it before closing any descriptor.
 */
#include "updater/loopback_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace mq::testing {
namespace {

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that hung
    // up into an error instead of a SIGPIPE that would end the test.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

LoopbackServer::LoopbackServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 lets the system pick a free port, and getsockname writes the chosen one back into addr.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("the loopback server cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, since run() uses both the listener and the pipe.
  thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
  [[maybe_unused]] auto n = ::write(stop_pipe_[1], "x", 1);
  thread_.join();
  ::close(listener_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

void LoopbackServer::serve(const std::string& path, HttpResponse response) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(response);
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::run() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Looked at before accepting, so waiting connections cannot delay the stop.
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer(fd);
    ::close(fd);
  }
}

void LoopbackServer::answer(int fd) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<std::size_t>(n));
  }
  // Counted once the headers are complete and before the lookup, so unknown paths count too.
  ++requests_;
  // For "GET /package HTTP/1.1" start is 4 and the next space is at 12, giving the 8 characters of
  // "/package".
  const auto start = request.find(' ') + 1;
  const std::string path = request.substr(start, request.find(' ', start) - start);
  HttpResponse r;
  {
    std::lock_guard lock(mutex_);
    const auto it = routes_.find(path);
    if (it == routes_.end()) {
      r.status = 404;
    } else {
      r = it->second;
    }
  }
  // Runs without the mutex, so a test can still call serve() while a response is held here.
  if (r.before) r.before();
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + (r.status < 400 ? " OK" : " Error") + "\r\n";
  if (r.send_length) head += "Content-Length: " + std::to_string(r.content_length.value_or(r.body.size())) + "\r\n";
  if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
  head += "Connection: close\r\n\r\n";
  send_all(fd, head);
  // A cut body keeps the full Content-Length above, which makes the transfer look broken to the
  // client.
  send_all(fd, std::string_view(r.body).substr(0, r.cut_after.value_or(r.body.size())));
  ::shutdown(fd, SHUT_WR);
}

}  // namespace mq::testing
