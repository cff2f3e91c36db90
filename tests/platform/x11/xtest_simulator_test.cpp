#include "platform/x11/xtest_simulator.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/x11/keycodes.hpp"
#include "platform/x11/shared_display.hpp"

// After every other header: Xlib's macros (None, ...) break GoogleTest's.
#include <X11/Xlib.h>

namespace mq::platform::x11 {
namespace {

// Whether the server holds `key` down, asked on a connection of its own.
bool is_down(const std::string& display_name, Key key) {
  Display* display = XOpenDisplay(display_name.c_str());
  char keys[32] = {};
  XQueryKeymap(display, keys);
  XCloseDisplay(display);
  const unsigned keycode = *keycode_for_key(key);
  return (keys[keycode / 8] >> (keycode % 8)) & 1;
}

TEST(XTestSimulator, PressesAndReleasesKeysOnTheServer) {
  auto simulator = XTestSimulator::open(shared_display().name());
  ASSERT_TRUE(simulator.has_value()) << simulator.error();
  ASSERT_TRUE((*simulator)->send({KeyAction::Press, Key::F13}));
  EXPECT_TRUE(is_down(shared_display().name(), Key::F13));
  ASSERT_TRUE((*simulator)->send({KeyAction::Release, Key::F13}));
  EXPECT_FALSE(is_down(shared_display().name(), Key::F13));
  EXPECT_FALSE((*simulator)->send({KeyAction::Press, Key::Unknown}));
}

TEST(XTestSimulator, ALostServerRefusesEveryEvent) {
  const std::string shared_name = shared_display().name();
  auto doomed = std::make_unique<testing::X11Display>();
  setenv("DISPLAY", shared_name.c_str(), 1);
  auto simulator = XTestSimulator::open(doomed->name());
  ASSERT_TRUE(simulator.has_value()) << simulator.error();
  ASSERT_TRUE((*simulator)->send({KeyAction::Press, Key::F14}));
  doomed.reset();
  EXPECT_FALSE((*simulator)->send({KeyAction::Release, Key::F14}));
  EXPECT_FALSE((*simulator)->send({KeyAction::Press, Key::KeyA}));
}

}  // namespace
}  // namespace mq::platform::x11
