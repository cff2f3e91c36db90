// The grabber's caches from many threads at once, with refresh threads of
// its own, while the clock moves: no race (ThreadSanitizer runs this), one
// refresh at a time, and every lookup answered.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "fakes/scripted_screen.hpp"
#include "fakes/virtual_clock.hpp"
#include "screen_grabber/screen_grabber.hpp"

namespace mq::screen_grabber {
namespace {

using namespace std::chrono_literals;

TEST(ScreenGrabberConcurrencyTest, ParallelLookupsKeepOneRefreshAtATime) {
  auto screen = std::make_shared<fakes::ScriptedScreen>();
  screen->set_monitors({{.handle = 1, .x = 0, .y = 0, .width = 100u, .height = 100u, .primary = true},
                        {.handle = 2, .x = 100, .y = 0, .width = 100u, .height = 100u}});
  screen->set_windows({{.handle = 7}, {.handle = 8}});
  fakes::VirtualClock clock;

  std::mutex threads_mutex;
  std::vector<std::thread> refreshes;
  std::atomic<int> running{0}, most{0}, started{0};
  auto grabber = ScreenGrabber::create(screen, clock, [&](std::function<void()> body) {
    ++started;
    std::lock_guard lock(threads_mutex);
    refreshes.emplace_back([&, body = std::move(body)] {
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(1ms);
      --running;  // before the body clears the flag, so a new one counts after
      body();
    });
  });

  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done) {
      clock.advance(61s);  // every tick makes a refresh due
      std::this_thread::sleep_for(100us);
    }
  });
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 6; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; !done; ++i) {
        bool ok = true;
        switch ((t + i) % 5) {
          case 0: ok = grabber->get_monitors_cached().has_value(); break;
          case 1: ok = grabber->find_window(8).has_value(); break;
          case 2: ok = grabber->get_monitor_by_position(150, 50).value().handle == 2; break;
          case 3: ok = grabber->check_screen_capture_permission(); break;
          case 4: ok = grabber->find_monitor(1).has_value(); break;
        }
        if (!ok) ++failures;
      }
    });
  }
  // Until several refreshes have come and gone.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (started < 20 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  done = true;
  for (auto& c : callers) c.join();
  ticker.join();
  std::lock_guard lock(threads_mutex);
  for (auto& r : refreshes) r.join();

  EXPECT_EQ(failures, 0);
  EXPECT_GE(started, 20);
  EXPECT_EQ(most, 1);
}

}  // namespace
}  // namespace mq::screen_grabber
