// The thread that owns one X connection and everything done on it: jobs
// other threads post, then every queued event handed to the owner, then a
// wait on the connection and a wake-up descriptor until there is more.
// The clipboard's selection owner and the global shortcuts each run one.
//
// Thread-safety: `post` and `on_loop_thread` may be called from any thread;
// the hooks run on the loop's thread only. `start` is called once, by the
// owner, after the state its hooks touch is ready; destroying the loop stops
// and joins the thread, so the owner declares it after that state.
// Invariant: once the thread has ended (stopped, or the server was lost) no
// job is posted, and the jobs still queued are dropped unrun, so a caller
// waiting on one sees a broken promise.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/x11/connection.hpp"

namespace mq::platform::x11 {

class EventLoop {
 public:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  struct Hooks {
    std::function<void(XEvent&)> on_event;
    // After each round's events, before the wait: timed work, and the
    // earliest time it has next (none: wait for events or jobs only).
    std::function<Deadline()> on_round_end;
    // On the thread, once the loop has ended.
    std::function<void()> on_end;
  };

  enum class Posted { Yes, FromLoopThread, Ended };

  // `lost_line` is the warning logged under `log_target` when the server goes.
  EventLoop(Connection& connection, std::string_view log_target, std::string lost_line);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  void start(Hooks hooks);

  // Queues `job` for the loop's thread. A job posted from that thread would
  // never be waited for, so it is refused.
  Posted post(std::function<void()> job);

  bool on_loop_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void run();
  void wait_for_work(const Deadline& deadline);
  void wake();

  Connection& connection_;
  Display* display_;
  const std::string_view log_target_;
  const std::string lost_line_;
  Hooks hooks_;
  int wake_fd_ = -1;

  std::mutex jobs_mutex_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace mq::platform::x11
