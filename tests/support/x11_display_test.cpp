#include "support/x11_display.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace mq::testing {
namespace {

TEST(X11Display, StartsAServerWithTheUsLayoutAndStopsIt) {
  auto first = std::make_unique<X11Display>();
  const std::string name = first->name();
  ASSERT_EQ(name.rfind(':', 0), 0u);
  EXPECT_EQ(std::getenv("DISPLAY"), name);
  EXPECT_NE(first->output_of({"setxkbmap", "-query"}).find("layout:     us"), std::string::npos);

  // A second server takes another number; once the first object is gone,
  // nothing answers on its display any more.
  X11Display second;
  EXPECT_NE(second.name(), name);
  EXPECT_EQ(second.run({"sh", "-c", "xdpyinfo -display " + name + " >/dev/null"}), 0);
  first.reset();
  EXPECT_NE(second.run({"sh", "-c", "xdpyinfo -display " + name + " >/dev/null 2>&1"}), 0);
}

TEST(X11Display, StartsTheWindowManagerAndStopsSpawnedPrograms) {
  X11Display display({.window_manager = true});
  EXPECT_NE(display.output_of({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id"), std::string::npos);

  const pid_t term = display.spawn({"xterm", "-title", "fixture-term"});
  EXPECT_TRUE(X11Display::wait_until(
      [&] { return display.run({"xdotool", "search", "--sync", "--name", "fixture-term"}) == 0; }));
  display.stop(term);
  EXPECT_TRUE(X11Display::wait_until(
      [&] { return display.run({"xdotool", "search", "--name", "fixture-term"}) != 0; }));
}

}  // namespace
}  // namespace mq::testing
