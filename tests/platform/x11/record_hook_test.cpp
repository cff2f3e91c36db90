// The hook can be entered once per process, so this binary runs one hook on
// one server for all its tests and ends it by stopping the server.
#include "platform/x11/record_hook.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "platform/x11/xtest_simulator.hpp"
#include "support/x11_display.hpp"

// After every other header: Xlib's macros (None, ...) break GoogleTest's.
#include <X11/XKBlib.h>

namespace mq::platform {

void PrintTo(const InputEvent& event, std::ostream* out) { *out << event.debug_string(); }

namespace x11 {
namespace {

using ::testing::ElementsAreArray;
using testing::X11Display;

// The events the hook reported, in order.
class Recorder {
 public:
  void add(const InputEvent& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::vector<InputEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  // Waits until `count` events have been reported; all of them.
  std::vector<InputEvent> wait_for(std::size_t count) const {
    X11Display::wait_until([&] { return events().size() >= count; });
    return events();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<InputEvent> events_;
};

InputEvent down(Key key, unsigned keycode) { return InputEvent::key_press(key, keycode); }
InputEvent up(Key key, unsigned keycode) { return InputEvent::key_release(key, keycode); }

class RecordHookTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new X11Display();
    auto simulator = XTestSimulator::open(display_->name());
    if (!simulator) FAIL() << simulator.error();
    simulator_ = simulator->release();
    hook_ = new RecordHook(display_->name());
    std::packaged_task<base::Result<void, records::KeyboardError>()> listen(
        [] { return hook_->listen([](const InputEvent& e) { recorder_.add(e); }); });
    listened_ = new std::future(listen.get_future());
    std::thread(std::move(listen)).detach();
    // Recording starts once the server has handled the hook's requests: tap
    // a key until the hook sees it.
    const bool recording = X11Display::wait_until([] {
      simulator_->send({KeyAction::Press, Key::F24});
      simulator_->send({KeyAction::Release, Key::F24});
      return X11Display::wait_until([] { return !recorder_.events().empty(); }, std::chrono::milliseconds(100));
    });
    if (!recording) FAIL() << "the hook reported nothing";
    X11Display::wait_until([] {
      const auto events = recorder_.events();
      return !events.empty() && events.back() == up(Key::F24, 202);
    });
  }

  // A server that shuts down ends the recording (the hook ended) or drops
  // the connection first (the hook failed): either way the hook returns and
  // the process goes on.
  static void TearDownTestSuite() {
    delete simulator_;
    delete display_;
    if (listened_->wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the hook went on without its server";
      return;
    }
    const auto result = listened_->get();
    if (!result) {
      EXPECT_EQ(result.error().to_string(), "Listener error: lost the connection to the X server");
    }
  }

  void SetUp() override { recorder_.clear(); }

  static int run(const std::vector<std::string>& argv) { return display_->run(argv); }

  static inline X11Display* display_ = nullptr;
  static inline XTestSimulator* simulator_ = nullptr;
  static inline RecordHook* hook_ = nullptr;
  static inline std::future<base::Result<void, records::KeyboardError>>* listened_ = nullptr;
  static inline Recorder recorder_;
};

TEST_F(RecordHookTest, ReportsTypedKeysInOrder) {
  ASSERT_EQ(run({"xdotool", "type", "--delay", "1", "aB1 ;"}), 0);
  const std::vector expected = {
      down(Key::KeyA, 38),    up(Key::KeyA, 38),  down(Key::ShiftLeft, 50), down(Key::KeyB, 56),
      up(Key::ShiftLeft, 50), up(Key::KeyB, 56),  down(Key::Num1, 10),      up(Key::Num1, 10),
      down(Key::Space, 65),   up(Key::Space, 65), down(Key::SemiColon, 47), up(Key::SemiColon, 47),
  };
  EXPECT_THAT(recorder_.wait_for(expected.size()), ElementsAreArray(expected));
}

TEST_F(RecordHookTest, ReportsNamedAndUnnamedKeys) {
  ASSERT_EQ(run({"xdotool", "key", "ctrl+Return", "KP_Enter", "Pause", "Insert", "Henkan_Mode"}), 0);
  const std::vector expected = {
      down(Key::ControlLeft, 37), down(Key::Return, 36),  up(Key::ControlLeft, 37), up(Key::Return, 36),
      down(Key::KpReturn, 104),   up(Key::KpReturn, 104), down(Key::Pause, 127),    up(Key::Pause, 127),
      down(Key::Insert, 118),     up(Key::Insert, 118),   down(Key::Unknown, 100),  up(Key::Unknown, 100),
  };
  EXPECT_THAT(recorder_.wait_for(expected.size()), ElementsAreArray(expected));
}

TEST_F(RecordHookTest, ReportsButtonsWheelAndMotion) {
  ASSERT_EQ(run({"xdotool", "mousemove", "100", "200", "click", "1", "click", "4", "click", "5", "click", "3"}), 0);
  const std::vector expected = {
      InputEvent::mouse_move(100, 200), InputEvent::button_press(1), InputEvent::button_release(1),
      InputEvent::wheel(0, 1),          InputEvent::wheel(0, -1),    InputEvent::button_press(3),
      InputEvent::button_release(3),
  };
  EXPECT_THAT(recorder_.wait_for(expected.size()), ElementsAreArray(expected));
}

// A held key comes as repeated presses and one release, as the listener
// expects.
TEST_F(RecordHookTest, AutoRepeatIsRepeatedPresses) {
  Display* display = XOpenDisplay(display_->name().c_str());
  ASSERT_NE(display, nullptr);
  XAutoRepeatOn(display);
  XkbSetAutoRepeatRate(display, XkbUseCoreKbd, 50, 10);
  XSync(display, False);
  XCloseDisplay(display);

  ASSERT_EQ(run({"xdotool", "keydown", "a"}), 0);
  X11Display::wait_until([] { return recorder_.events().size() >= 4; });
  ASSERT_EQ(run({"xdotool", "keyup", "a"}), 0);
  X11Display::wait_until([] {
    const auto events = recorder_.events();
    return !events.empty() && events.back() == up(Key::KeyA, 38);
  });
  auto events = recorder_.events();
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(events.back(), up(Key::KeyA, 38));
  events.pop_back();
  for (const auto& e : events) EXPECT_EQ(e, down(Key::KeyA, 38)) << e.debug_string();
}

// Our own synthetic events reach the hook like typed ones.
TEST_F(RecordHookTest, ReportsOurOwnSyntheticKeys) {
  ASSERT_TRUE(simulator_->send({KeyAction::Press, Key::KeyQ}));
  ASSERT_TRUE(simulator_->send({KeyAction::Release, Key::KeyQ}));
  EXPECT_THAT(recorder_.wait_for(2), ElementsAreArray({down(Key::KeyQ, 24), up(Key::KeyQ, 24)}));
}

TEST_F(RecordHookTest, ASecondListenIsRefusedAndStartsNoSecondHook) {
  RecordHook other(display_->name());
  std::vector<InputEvent> seen_by_other;
  const auto second = other.listen([&](const InputEvent& e) { seen_by_other.push_back(e); });
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind(), records::KeyboardError::Kind::AlreadyListening);
  EXPECT_EQ(second.error().to_string(), "Already listening");

  ASSERT_TRUE(simulator_->send({KeyAction::Press, Key::KeyW}));
  ASSERT_TRUE(simulator_->send({KeyAction::Release, Key::KeyW}));
  ASSERT_TRUE(simulator_->send({KeyAction::Press, Key::KeyE}));
  ASSERT_TRUE(simulator_->send({KeyAction::Release, Key::KeyE}));
  EXPECT_THAT(recorder_.wait_for(4),
              ElementsAreArray({down(Key::KeyW, 25), up(Key::KeyW, 25), down(Key::KeyE, 26), up(Key::KeyE, 26)}));
  EXPECT_TRUE(seen_by_other.empty());
}

}  // namespace
}  // namespace x11
}  // namespace mq::platform
