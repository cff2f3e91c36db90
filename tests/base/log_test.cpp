#include "base/log.hpp"

#include <gtest/gtest.h>

namespace base::log {
namespace {

TEST(Log, CaptureSeesEnabledLinesOnly) {
  ScopedCapture capture(Level::Debug);
  MQ_INFO("vellum::tree", "setting key {}", 7);
  MQ_TRACE("vellum::tree", "too verbose");
  const auto lines = capture.sink().lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].target, "vellum::tree");
  EXPECT_EQ(lines[0].message, "setting key 7");
  EXPECT_TRUE(capture.sink().contains(Level::Info, "setting key 7"));
}

TEST(Log, TargetRulesCoverSubModulesAndLongestWins) {
  ScopedCapture capture(Level::Trace);
  set_target_level("vellum", Level::Info);
  set_target_level("vellum::config", Level::Debug);
  EXPECT_FALSE(enabled(Level::Debug, "vellum::tree"));
  EXPECT_TRUE(enabled(Level::Debug, "vellum::config"));
  EXPECT_TRUE(enabled(Level::Trace, "vellumx"));  // not a sub-module of vellum
  EXPECT_TRUE(enabled(Level::Trace, "mirabelquill_lib::setup"));
  clear_target_levels();
}

TEST(Log, DisabledArgumentsAreNotEvaluated) {
  int evaluated = 0;
  auto count = [&] { return ++evaluated; };
  MQ_DEBUG("vellum::tree", "{}", count());  // no sink installed
  EXPECT_EQ(evaluated, 0);
}

}  // namespace
}  // namespace base::log
