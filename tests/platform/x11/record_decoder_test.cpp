#include "platform/x11/record_decoder.hpp"

#include <gtest/gtest.h>

#include <vector>

// After every other header: Xlib's macros (None, ...) break GoogleTest's.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace mq::platform::x11 {
namespace {

constexpr unsigned kA = 38, kB = 56;  // the X keycodes of KeyA and KeyB

// Hands `decoder` one event in the form the server sends it.
void decode(RecordDecoder& decoder, int type, unsigned detail, Time time = 0, int root_x = 0, int root_y = 0) {
  xEvent event{};
  event.u.u.type = static_cast<BYTE>(type);
  event.u.u.detail = static_cast<BYTE>(detail);
  event.u.keyButtonPointer.time = static_cast<CARD32>(time);
  event.u.keyButtonPointer.rootX = static_cast<INT16>(root_x);
  event.u.keyButtonPointer.rootY = static_cast<INT16>(root_y);
  decoder.decode(&event);
}

class RecordDecoderTest : public ::testing::Test {
 protected:
  std::vector<InputEvent> events_;
  InputHook::Callback callback_ = [this](const InputEvent& e) { events_.push_back(e); };
  RecordDecoder decoder_{callback_};
};

TEST_F(RecordDecoderTest, KeysButtonsWheelAndMotion) {
  decode(decoder_, KeyPress, kA, 1);
  decode(decoder_, KeyRelease, kA, 2);
  decode(decoder_, KeyPress, 100, 3);  // no key of ours
  decode(decoder_, ButtonPress, 1);
  decode(decoder_, ButtonRelease, 1);
  for (unsigned button : {4, 5, 6, 7}) {
    decode(decoder_, ButtonPress, button);
    decode(decoder_, ButtonRelease, button);
  }
  decode(decoder_, ButtonPress, 8);
  decode(decoder_, MotionNotify, 0, 4, 640, 25);
  decode(decoder_, KeyRelease, 100, 5);
  decoder_.end_of_batch();
  EXPECT_EQ(events_, (std::vector{
                         InputEvent::key_press(Key::KeyA, kA),
                         InputEvent::key_release(Key::KeyA, kA),
                         InputEvent::key_press(Key::Unknown, 100),
                         InputEvent::button_press(1),
                         InputEvent::button_release(1),
                         InputEvent::wheel(0, 1),
                         InputEvent::wheel(0, -1),
                         InputEvent::wheel(-1, 0),
                         InputEvent::wheel(1, 0),
                         InputEvent::button_press(8),
                         InputEvent::mouse_move(640, 25),
                         InputEvent::key_release(Key::Unknown, 100),
                     }));
}

TEST_F(RecordDecoderTest, FoldsAutoRepeatPairsOnly) {
  decode(decoder_, KeyPress, kA, 10);
  decode(decoder_, KeyRelease, kA, 500);  // repeat: release and press share a timestamp
  decode(decoder_, KeyPress, kA, 500);
  decode(decoder_, KeyRelease, kA, 530);
  decode(decoder_, KeyPress, kA, 531);  // a real release, then a new press
  decode(decoder_, KeyRelease, kA, 600);
  decode(decoder_, KeyPress, kB, 600);  // another key at the same time
  decode(decoder_, KeyRelease, kB, 700);
  EXPECT_EQ(events_.size(), 6u);  // the last release waits for the batch to end
  decoder_.end_of_batch();
  EXPECT_EQ(events_, (std::vector{
                         InputEvent::key_press(Key::KeyA, kA),
                         InputEvent::key_press(Key::KeyA, kA),
                         InputEvent::key_release(Key::KeyA, kA),
                         InputEvent::key_press(Key::KeyA, kA),
                         InputEvent::key_release(Key::KeyA, kA),
                         InputEvent::key_press(Key::KeyB, kB),
                         InputEvent::key_release(Key::KeyB, kB),
                     }));
}

TEST_F(RecordDecoderTest, ACallbackThatThrowsDoesNotStopTheEvents) {
  int calls = 0;
  InputHook::Callback throwing = [&](const InputEvent&) {
    if (++calls == 1) throw std::runtime_error("boom");
  };
  RecordDecoder decoder(throwing);
  decode(decoder, KeyPress, kA, 1);
  decode(decoder, ButtonPress, 1);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace mq::platform::x11
