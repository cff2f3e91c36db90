// The interactive capture's environment over fakes: a scripted screen, the
// application's windows and events in memory, a virtual clock whose start
// reads as wall time kUnixStartMillis, a clipboard, the focus return as a
// journal, and detached threads that are kept until the test runs them
// (run_threads), run at once (inline_threads) or run as real threads that
// the test joins (real_threads, join_threads).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/environment.hpp"
#include "fakes/desktop.hpp"
#include "fakes/fake_clipboard.hpp"
#include "fakes/journal.hpp"
#include "fakes/recording_events.hpp"
#include "fakes/recording_windows.hpp"
#include "fakes/scripted_screen.hpp"
#include "fakes/virtual_clock.hpp"
#include "fakes/windows.hpp"
#include "lib/runtime.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::fakes {

class CaptureWorld {
 public:
  static constexpr std::uint64_t kUnixStartMillis = 1'700'000'000'000;

  CaptureWorld() {
    env = std::make_shared<capture::Environment>(capture::Environment{
        .app = app,
        .grabber = *grabber,
        .session = session,
        .clock = clock,
        .unix_millis = [this] { return kUnixStartMillis + static_cast<std::uint64_t>(clock.elapsed().count()); },
        .after = [this](std::chrono::milliseconds delay, std::function<void()> work) {
          clock.run_after(delay, std::move(work));
        },
        .start_thread = [this](std::function<void()> body) { start(std::move(body)); },
        .focus = focus,
        .clipboard = clipboard,
        .store = [this] { return store; },
        .end_copy_toast = [this](bool copied) {
          std::lock_guard lock(mutex_);
          toast_ends.push_back(copied);
        }});
  }

  std::filesystem::path data_dir() const { return dir.path() / "data" / "com.mirabelquill.pro"; }
  std::filesystem::path captures() const { return data_dir() / "captures"; }

  // Runs the kept threads, and those they start, until none is left; how
  // many ran.
  int run_threads() {
    int ran = 0;
    for (;;) {
      std::function<void()> body;
      {
        std::lock_guard lock(mutex_);
        if (threads_.empty()) return ran;
        body = std::move(threads_.front());
        threads_.pop_front();
      }
      body();
      ++ran;
    }
  }
  // Runs only the kept thread at `index` (in the order they were started).
  void run_thread(std::size_t index) {
    std::function<void()> body;
    {
      std::lock_guard lock(mutex_);
      body = std::move(threads_.at(index));
      threads_.erase(threads_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    body();
  }
  std::size_t kept_threads() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }
  std::vector<bool> toast_endings() const {
    std::lock_guard lock(mutex_);
    return toast_ends;
  }

  // Joins the real threads started so far, and those they start.
  void join_threads() {
    for (;;) {
      std::vector<std::thread> running;
      {
        std::lock_guard lock(mutex_);
        running.swap(running_);
      }
      if (running.empty()) return;
      for (auto& t : running) t.join();
    }
  }

  bool inline_threads = false;
  bool real_threads = false;

  vellum::testing::TempDir dir;
  std::shared_ptr<ScriptedScreen> screen = std::make_shared<ScriptedScreen>();
  VirtualClock clock;
  std::shared_ptr<screen_grabber::ScreenGrabber> grabber =
      screen_grabber::ScreenGrabber::create(screen, clock, [](std::function<void()> body) { body(); });
  FakeWindows windows;
  RecordingEvents events;
  lib::Runtime runtime{2};
  FakeMonitors monitors;
  lib::AppHandle app{windows, events, runtime, monitors,
                     [this] { return base::Result<std::filesystem::path, std::string>(data_dir()); }};
  capture::Session session;
  Journal journal{clock};
  RecordingLastWindow focus{journal};
  FakeClipboard clipboard;
  std::shared_ptr<db::Database> store;
  std::shared_ptr<capture::Environment> env;

 private:
  void start(std::function<void()> body) {
    if (inline_threads) {
      body();
      return;
    }
    std::lock_guard lock(mutex_);
    if (real_threads) {
      running_.emplace_back(std::move(body));
      return;
    }
    threads_.push_back(std::move(body));
  }

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> threads_;
  std::vector<std::thread> running_;
  std::vector<bool> toast_ends;
};

}  // namespace mq::fakes
