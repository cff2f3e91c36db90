#include "base/clock.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

namespace base {
namespace {

using std::chrono::milliseconds;

TEST(SystemClock, SleepsAndRunsTasksLaterOnAnotherThread) {
  Clock& clock = system_clock();
  const auto start = clock.now();
  clock.sleep_for(milliseconds(2));
  EXPECT_GE(clock.now() - start, milliseconds(2));

  // Shared: the task's thread may still be inside set_value when the test ends.
  auto ran = std::make_shared<std::promise<std::pair<std::thread::id, Clock::Instant>>>();
  auto done = ran->get_future();
  const auto given = clock.now();
  clock.run_after(milliseconds(2), [ran] { ran->set_value({std::this_thread::get_id(), system_clock().now()}); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto [thread, at] = done.get();
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_GE(at - given, milliseconds(2));
}

}  // namespace
}  // namespace base
