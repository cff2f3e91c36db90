// An InputHook whose events come from the test.
//
// `listen` delivers every event `feed` queues, in order, on the listening
// thread, until `end` is called and the queue is empty; it then returns what
// `end` was given. A test on one thread feeds, ends, then listens; a test
// with a listening thread feeds and waits with `wait_until_delivered`. Like
// the real hook it can be entered only once: later calls answer
// AlreadyListening. Access is granted until the test denies it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/input_hook.hpp"

namespace mq::fakes {

class ScriptedHook : public platform::InputHook {
 public:
  base::Result<void, records::KeyboardError> listen(Callback callback) override {
    std::unique_lock lock(mutex_);
    if (entered_) return base::unexpected(records::KeyboardError::already_listening());
    entered_ = true;
    for (;;) {
      changed_.wait(lock, [&] { return !queue_.empty() || ended_; });
      if (queue_.empty()) break;
      const platform::InputEvent event = queue_.front();
      queue_.pop_front();
      lock.unlock();
      callback(event);
      lock.lock();
      ++delivered_;
      changed_.notify_all();
    }
    if (end_error_) return base::unexpected(*end_error_);
    return {};
  }

  base::Result<void, std::string> check_access() override {
    std::lock_guard lock(mutex_);
    if (access_error_) return base::unexpected(*access_error_);
    return {};
  }
  // Every later check_access fails with `error`; none: it succeeds.
  void deny_access(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    access_error_ = std::move(error);
  }

  void feed(const platform::InputEvent& event) { feed(std::vector{event}); }

  void feed(const std::vector<platform::InputEvent>& events) {
    std::lock_guard lock(mutex_);
    queue_.insert(queue_.end(), events.begin(), events.end());
    fed_ += events.size();
    changed_.notify_all();
  }

  // Lets `listen` return, once the queue is empty, with nothing or `error`.
  void end(std::optional<records::KeyboardError> error = std::nullopt) {
    std::lock_guard lock(mutex_);
    ended_ = true;
    end_error_ = std::move(error);
    changed_.notify_all();
  }

  // Blocks until the callback has returned for every event fed so far.
  void wait_until_delivered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return delivered_ == fed_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<platform::InputEvent> queue_;
  std::size_t fed_ = 0;
  std::size_t delivered_ = 0;
  bool entered_ = false;
  bool ended_ = false;
  std::optional<records::KeyboardError> end_error_;
  std::optional<std::string> access_error_;
};

}  // namespace mq::fakes
