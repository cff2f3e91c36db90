#include "platform/input_hook.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fakes/scripted_hook.hpp"
#include "platform/input_simulator.hpp"

namespace mq::platform {
namespace {

TEST(InputEvents, DebugTexts) {
  EXPECT_EQ(InputEvent::key_press(Key::KeyA, 38).debug_string(), "KeyPress(KeyA)");
  EXPECT_EQ(InputEvent::key_release(Key::Unknown, 191).debug_string(), "KeyRelease(Unknown(191))");
  EXPECT_EQ(InputEvent::button_press(1).debug_string(), "ButtonPress(1)");
  EXPECT_EQ(InputEvent::button_release(3).debug_string(), "ButtonRelease(3)");
  EXPECT_EQ(InputEvent::mouse_move(10, -20).debug_string(), "MouseMove(10, -20)");
  EXPECT_EQ(InputEvent::wheel(0, -1).debug_string(), "Wheel(0, -1)");
  EXPECT_EQ((SyntheticEvent{KeyAction::Press, Key::ShiftLeft}).debug_string(), "KeyPress(ShiftLeft)");
  EXPECT_EQ((SyntheticEvent{KeyAction::Release, Key::KpReturn}).debug_string(), "KeyRelease(KpReturn)");
}

// The fake keeps the real hook's contract: events in order on the listening
// thread, a return only when ended, one entry per hook.
TEST(ScriptedHook, DeliversInOrderUntilEndedAndOnlyOnce) {
  fakes::ScriptedHook hook;
  std::vector<InputEvent> seen;
  std::thread listener([&] {
    const auto result = hook.listen([&](const InputEvent& e) { seen.push_back(e); });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), "Listener error: gone");
  });
  hook.feed({InputEvent::key_press(Key::KeyA), InputEvent::key_release(Key::KeyA)});
  hook.wait_until_delivered();
  EXPECT_EQ(seen.size(), 2u);
  hook.feed(InputEvent::button_release(1));
  hook.end(records::KeyboardError::listener_error("gone"));
  listener.join();
  EXPECT_EQ(seen, (std::vector{InputEvent::key_press(Key::KeyA), InputEvent::key_release(Key::KeyA),
                               InputEvent::button_release(1)}));
  EXPECT_EQ(hook.listen([](const InputEvent&) {}).error().kind(), records::KeyboardError::Kind::AlreadyListening);
}

}  // namespace
}  // namespace mq::platform
