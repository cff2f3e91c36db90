#include "shell/main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace mq::shell {
namespace {

// Iterates the default main context until `done` holds.
template <class Done>
void pump(Done done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

TEST(MainThread, WorkFromOtherThreadsRunsOnTheMainThreadInOrder) {
  MainThread main;
  const auto main_id = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<bool> wrong_thread{false};
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) {
      main.post([&, i] {
        if (std::this_thread::get_id() != main_id) wrong_thread = true;
        order.push_back(i);
      });
    }
  });
  producer.join();
  pump([&] { return order.size() == 100; });
  EXPECT_FALSE(wrong_thread);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(MainThread, CallWaitsForTheResultAndRunsInPlaceOnTheMainThread) {
  MainThread main;
  EXPECT_EQ(*main.call([] { return 7; }), 7);  // on the main thread: at once

  bool ran = false;
  base::Result<std::string, std::string> got = std::string();
  std::thread caller([&] {
    got = main.call([&] {
      ran = true;
      return std::string(main.is_current() ? "main" : "elsewhere");
    });
  });
  pump([&] { return ran; });
  caller.join();
  EXPECT_EQ(*got, "main");
}

TEST(MainThread, CallsFailOnceClosed) {
  MainThread main;
  std::atomic<bool> queued{false};
  base::Result<int, std::string> got = 0;
  std::thread caller([&] {
    queued = true;
    got = main.call([] { return 1; });
  });
  while (!queued) std::this_thread::yield();
  // The call may or may not be queued yet; either way it must end.
  main.close();
  caller.join();
  EXPECT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "the shell has stopped");

  int ran = 0;
  std::thread late([&] { main.post([&] { ++ran; }); });
  late.join();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace mq::shell
