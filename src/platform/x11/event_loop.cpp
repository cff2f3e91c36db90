/*
 * Runs a thread that alternates between posted jobs and X events, sleeping in poll until either
 * arrives or a deadline passes. Other threads queue jobs under a mutex and write to an eventfd to
 * interrupt the sleep. A stop request or a lost connection ends the loop.
 */
#include "platform/x11/event_loop.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "base/log.hpp"

namespace mq::platform::x11 {

EventLoop::EventLoop(Connection& connection, std::string_view log_target, std::string lost_line)
    : connection_(connection),
      display_(connection.display()),
      log_target_(log_target),
      lost_line_(std::move(lost_line)),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

EventLoop::~EventLoop() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(jobs_mutex_);
      stopping_ = true;
    }
    wake();
    thread_.join();
  }
  ::close(wake_fd_);
}

void EventLoop::start(Hooks hooks) {
  hooks_ = std::move(hooks);
  thread_ = std::thread([this] { run(); });
}

EventLoop::Posted EventLoop::post(std::function<void()> job) {
  if (on_loop_thread()) return Posted::FromLoopThread;
  {
    std::lock_guard lock(jobs_mutex_);
    // Checked under the lock that run() holds to set ended_ and clear the queue, so no job is
    // accepted after that.
    if (ended_ || stopping_) return Posted::Ended;
    jobs_.push_back(std::move(job));
  }
  wake();
  return Posted::Yes;
}

void EventLoop::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof one);
}

void EventLoop::run() {
  for (;;) {
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard lock(jobs_mutex_);
      // Jobs still queued at a stop are dropped unrun.
      if (stopping_) break;
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) job();
    while (!connection_.lost() && XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      hooks_.on_event(event);
    }
    if (connection_.lost()) {
      MQ_WARN(log_target_, "{}", lost_line_);
      break;
    }
    const Deadline deadline = hooks_.on_round_end ? hooks_.on_round_end() : Deadline();
    XFlush(display_);
    // The jobs, the hook or the flush may have moved events from the socket into Xlib's queue,
    // where poll cannot see them.
    if (XQLength(display_) > 0) continue;
    wait_for_work(deadline);
  }
  {
    std::lock_guard lock(jobs_mutex_);
    ended_ = true;
    jobs_.clear();
  }
  if (hooks_.on_end) hooks_.on_end();
}

void EventLoop::wait_for_work(const Deadline& deadline) {
  int timeout_ms = -1;
  if (deadline) {
    // Rounding up makes 0.3 ms left wait 1 ms rather than spin on a timeout of 0; 90 s is cut to
    // 60000 ms, and the next round asks for the deadline again.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
    timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
  }
  pollfd fds[] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  if (::poll(fds, 2, timeout_ms) > 0 && (fds[1].revents & POLLIN)) {
    std::uint64_t count;
    [[maybe_unused]] const auto drained = ::read(wake_fd_, &count, sizeof count);
  }
}

}  // namespace mq::platform::x11
