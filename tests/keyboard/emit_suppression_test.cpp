#include "keyboard/emit_suppression.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "fakes/virtual_clock.hpp"

namespace mq::keyboard {
namespace {

using std::chrono::milliseconds;

TEST(EmitSuppression, ClearedTwoHundredThirtyEightMillisecondsAfterTheAction) {
  base::log::ScopedCapture capture;
  fakes::VirtualClock clock;
  set_emit_suppressed(true);
  reenable_emit_later(clock);
  EXPECT_TRUE(emit_suppressed());
  clock.advance(milliseconds(237));
  EXPECT_TRUE(emit_suppressed());
  clock.advance(milliseconds(1));
  EXPECT_FALSE(emit_suppressed());
  EXPECT_TRUE(capture.sink().contains(base::log::Level::Debug, "[Executor] Emit re-enabled (guard)"));
  EXPECT_EQ(capture.sink().lines().back().target, "mirabelquill_lib::keyboard::executor");
}

// Suppressions are not counted: the first action's re-enable ends a second
// action's suppression early.
TEST(EmitSuppression, OverlappingActionsShareOneFlag) {
  fakes::VirtualClock clock;
  set_emit_suppressed(true);
  reenable_emit_later(clock);
  clock.advance(milliseconds(100));
  set_emit_suppressed(true);  // a second action starts
  clock.advance(milliseconds(138));
  EXPECT_FALSE(emit_suppressed());
  reenable_emit_later(clock);  // the second action ends
  clock.advance(milliseconds(238));
  EXPECT_FALSE(emit_suppressed());
}

}  // namespace
}  // namespace mq::keyboard
