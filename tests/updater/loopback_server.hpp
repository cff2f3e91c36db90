// A small HTTP/1.1 server on 127.0.0.1 (a free port) for the download tests:
// each path answers with a response set by the test, one connection at a
// time, and every connection is closed after its response.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace mq::testing {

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
};

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void serve(const std::string& path, HttpResponse response);
  // "http://127.0.0.1:PORT" + path.
  std::string url(const std::string& path) const;
  int requests() const { return requests_.load(); }

 private:
  void run();
  void answer(int fd);

  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::map<std::string, HttpResponse> routes_;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace mq::testing
