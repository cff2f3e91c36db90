// Turns the device events a RECORD context delivers, in the protocol's wire
// form, into the input hook's events.
//
// - Keys are identified by keycode (keycodes.hpp); the keycode travels along.
// - Buttons 4 to 7 are the wheel: a press is one notch (4 up, 5 down, 6 left,
//   7 right) and its release is dropped.
// - Some servers send a release before each auto-repeated press, with the
//   same timestamp. A release is therefore held back until the next event or
//   the end of the batch of data it came in (the two halves of a repeat
//   arrive together); when the next event is a press of the same key at the
//   same time, the release is dropped and only the press reported.
//
// Thread-safety: one thread, the hook's.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/input_hook.hpp"

namespace mq::platform::x11 {

class RecordDecoder {
 public:
  // `callback` must outlive the decoder.
  explicit RecordDecoder(const InputHook::Callback& callback) : callback_(callback) {}

  // One recorded event: the 32 bytes of an xEvent as the server sent them.
  void decode(const void* wire_event);

  // The data that had arrived is used up: reports a release held back.
  void end_of_batch();

 private:
  struct HeldRelease {
    unsigned keycode;
    std::uint32_t time;  // the server's, in milliseconds
  };

  void deliver(const InputEvent& event);

  const InputHook::Callback& callback_;
  std::optional<HeldRelease> held_release_;
};

}  // namespace mq::platform::x11
