/*
 * Accepts loopback connections on one thread and serves each on a thread of its own, which reads a
 * request, gets its reply from reply_to() and sends it, until either side ends the connection.
 * mutex_ guards the routes, the handler and the log; handlers, gates and sending run without it,
 * so one slow reply does not stop the others. Stopping reaches the threads in two ways: a byte in
 * stop_pipe_ wakes those in poll(), and stopping_ is read by those waiting at a Gate.
 */
#include "support/loopback_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace mq::testing {
namespace {

// send() may take only part of the data, so the rest is offered again. MSG_NOSIGNAL keeps a client
// that has gone from ending the test process with SIGPIPE; what is left is then dropped without a
// report.
void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Appends what arrives on `fd` to `buffer`; false when the peer closed or
// the server stops.
bool read_more(int fd, int stop_fd, std::string& buffer) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The stop pipe is looked at first, so a client that keeps sending can't delay the end.
    if (fds[1].revents != 0) return false;
    char chunk[16384];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the sign: "a%2Fb" becomes "a/b", while "100%" and "%zz" stay as
    // they are.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_digit(text[i + 1]);
      const int lo = hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return status < 400 ? "OK" : "Error";
  }
}

// The request whose head is `head` (request line and headers, without the
// blank line).
HttpRequest parse_head(std::string_view head) {
  HttpRequest r;
  const auto line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, which gives the target "/a?b=1", the
  // path "/a" and the query "b=1".
  const auto sp1 = line.find(' ');
  const auto sp2 = line.find(' ', sp1 + 1);
  r.method = std::string(line.substr(0, sp1));
  r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  const auto question = r.target.find('?');
  r.path = r.target.substr(0, question);
  if (question != std::string::npos) r.query = r.target.substr(question + 1);
  std::string_view rest = line_end == head.npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view h = rest.substr(0, end);
    const auto colon = h.find(':');
    if (colon != h.npos) {
      std::string_view value = h.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      r.headers.emplace_back(std::string(h.substr(0, colon)), std::string(value));
    }
    if (end == rest.npos) break;
    rest.remove_prefix(end + 2);
  }
  return r;
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (same_name(n, name)) return v;
  }
  return std::nullopt;
}

std::optional<std::string> HttpRequest::query_value(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    if (percent_decode(pair.substr(0, eq)) == name) {
      // A name without "=" counts as present with an empty value, so nullopt means that the name
      // is missing.
      return eq == pair.npos ? std::string() : percent_decode(pair.substr(eq + 1));
    }
    if (amp == rest.npos) break;
    rest.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

void Gate::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

bool Gate::wait_arrived(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return arrived_; });
}

bool Gate::pass(const std::atomic<bool>& stopping) {
  std::unique_lock lock(mutex_);
  arrived_ = true;
  changed_.notify_all();
  // The stopping flag is set without a notification here, so the wait wakes every 20 ms to read
  // it.
  while (!released_) {
    if (stopping.load()) return false;
    changed_.wait_for(lock, std::chrono::milliseconds(20));
  }
  return true;
}

LoopbackServer::LoopbackServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 lets the system choose a free one, and getsockname() reads it back. The pipe must be
  // there before the thread starts, since run() polls it at once.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("the loopback server cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
  // The flag and the pipe come before the joins, or threads at a gate or in poll() would keep
  // waiting. The accepting thread is joined first because it adds to connections_; the descriptors
  // are closed last because the threads poll them until they end.
  stopping_ = true;
  // No thread reads the byte, so the pipe stays readable and wakes every polling thread.
  [[maybe_unused]] auto n = ::write(stop_pipe_[1], "x", 1);
  thread_.join();
  for (std::thread& t : connections_) t.join();
  ::close(listener_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

void LoopbackServer::serve(const std::string& path, HttpResponse response) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(response);
}

void LoopbackServer::handle(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> LoopbackServer::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void LoopbackServer::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

void LoopbackServer::run() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A reply goes out as head, then body: without this the body would wait
    // for the client's delayed acknowledgement (some 40 ms per request).
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    connections_.emplace_back([this, fd] {
      serve_connection(fd);
      ::close(fd);
    });
  }
}

HttpResponse LoopbackServer::reply_to(const HttpRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    log_.push_back(request);
    // Copied so that it runs outside the lock: a handler may then call log() or serve(), and other
    // connections go on. The request is logged beforehand, so a test can see it while its reply is
    // still held.
    handler = handler_;
  }
  ++requests_;
  if (handler) {
    if (auto answer = handler(request)) return *std::move(answer);
  }
  std::lock_guard lock(mutex_);
  const auto it = routes_.find(request.path);
  if (it == routes_.end()) return HttpResponse{.status = 404};
  return it->second;
}

void LoopbackServer::serve_connection(int fd) {
  // Kept across requests, since one read may bring the end of a body and the start of the next
  // request: with a length of 5, "helloGET /" leaves "GET /".
  std::string buffer;
  for (;;) {
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more(fd, stop_pipe_[0], buffer)) return;
    }
    HttpRequest request = parse_head(std::string_view(buffer).substr(0, head_end));
    buffer.erase(0, head_end + 4);
    std::size_t length = 0;
    if (const auto declared = request.header("Content-Length")) length = std::stoul(*declared);
    while (buffer.size() < length) {
      if (!read_more(fd, stop_pipe_[0], buffer)) return;
    }
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);
    const auto connection = request.header("Connection");
    const bool client_closes = connection && same_name(*connection, "close");

    HttpResponse r = reply_to(request);
    if (r.before) r.before();
    // The request has been logged and acted on by now; if the server stops during the hold, the
    // connection ends with no reply.
    if (r.hold && !r.hold->pass(stopping_)) return;

    const bool no_body_allowed = r.status == 204 || r.status == 304 || r.status < 200;
    // Without a length the client knows the end of the body only by the close, and after a cut the
    // bytes sent may fall short of the length announced, so neither connection is used again.
    const bool closes = client_closes || !r.send_length || r.cut_after.has_value();
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(reason(r.status)) + "\r\n";
    if (r.send_length && !no_body_allowed) {
      head += "Content-Length: " + std::to_string(r.content_length.value_or(r.body.size())) + "\r\n";
    }
    if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
    for (const auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
    if (closes) head += "Connection: close\r\n";
    head += "\r\n";
    send_all(fd, head);
    // A cut beyond the body's end sends the whole body.
    if (!no_body_allowed) send_all(fd, std::string_view(r.body).substr(0, r.cut_after.value_or(r.body.size())));
    if (closes) {
      ::shutdown(fd, SHUT_WR);
      return;
    }
  }
}

}  // namespace mq::testing
