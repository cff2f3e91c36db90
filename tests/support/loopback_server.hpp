// A small HTTP/1.1 server on 127.0.0.1 (a free port) for the tests of
// everything that talks to another machine: each request is answered with
// a reply the test sets, by path or by a handler of its own, and recorded.
//
// - serve(path, reply): every request for that path (the query left out),
//   whatever its method. Unknown paths answer 404.
// - handle(fn): a handler asked first, for each request; it answers a reply
//   or none (then the paths decide). Fakes of whole services sit here.
// - A reply may be held: the connection waits until its Gate is released
//   (or the server ends), so a test can act while a request is in flight,
//   or let a client's time limit run out.
// - log(): every request received, in order, with its method, path, query,
//   headers as sent and body.
//
// Connections are kept alive as HTTP/1.1 allows, each on a thread of its
// own, so a held reply holds only its own connection. The destructor
// releases every hold, closes every connection and joins the threads.
//
// Thread-safety: every member may be called from any thread; handlers and
// `before` run on the connection's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace mq::testing {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path, then "?" and the query when there is one
  std::string path;
  std::string query;  // as sent, not decoded
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;

  // The first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
  // The query parameter, percent-decoded ("+" stays "+").
  std::optional<std::string> query_value(std::string_view name) const;
};

// Where a held reply waits. The test releases it; `wait_arrived` tells the
// test that the request has reached the hold.
class Gate {
 public:
  void release();
  // True once a request is waiting here (or has passed).
  bool wait_arrived(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  friend class LoopbackServer;
  // Waits until released or `stopping` is set; false when stopping.
  bool pass(const std::atomic<bool>& stopping);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool released_ = false;
};

struct HttpResponse {
  int status = 200;
  std::string body{};
  // The Content-Length sent: the body's length by default; none sends no
  // length (the body ends with the connection).
  std::optional<std::uint64_t> content_length = std::nullopt;
  bool send_length = true;
  std::string location{};  // a Location header when not empty
  // The connection closes after this many body bytes.
  std::optional<std::size_t> cut_after{};
  // Runs before the response is sent (a test may hold it there).
  std::function<void()> before{};
  std::vector<std::pair<std::string, std::string>> headers{};  // more headers, in order
  std::shared_ptr<Gate> hold{};                                // waits here before anything is sent
};

class LoopbackServer {
 public:
  using Handler = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void serve(const std::string& path, HttpResponse response);
  void handle(Handler handler);
  // "http://127.0.0.1:PORT" + path.
  std::string url(const std::string& path) const;
  std::uint16_t port() const { return port_; }
  int requests() const { return requests_.load(); }
  std::vector<HttpRequest> log() const;
  void clear_log();

 private:
  void run();
  void serve_connection(int fd);
  HttpResponse reply_to(const HttpRequest& request);

  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, HttpResponse> routes_;
  Handler handler_;
  std::vector<HttpRequest> log_;
  std::atomic<int> requests_{0};
  std::vector<std::thread> connections_;  // joined by the destructor
  std::thread thread_;
};

}  // namespace mq::testing
