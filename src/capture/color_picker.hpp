// The colour of the live screen under the mouse pointer: read once
// (pixel_under_cursor), or watched by a poller that reports each change.
//
// The poller reads one pixel every 50 ms and emits "color-picked"
// {"hex", "x", "y"} to every window when the colour differs from the last
// one it emitted (a new poller always emits its first reading). Read
// failures are skipped. `start` refuses without screen-capture permission
// and starts nothing while a poller is meant to run; `stop` does not wait.
//
// Each start opens a new generation, and a poller runs only while the
// running flag is set and its generation is still the current one: a stop
// followed by a start within one poll interval ends the old poller at its
// next poll instead of leaving it beside the new one (which would report
// every change twice).
//
// Log lines: target mirabelquill_lib::capture::color_picker, tag "[Capture] ".
//
// Thread-safety: every member may be called from any thread. The picker's
// lock is held only to read or change the flag and generation, never during
// a screen read or an emission. Destroying the picker stops the poller and
// waits for it to end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "platform/screen.hpp"
#include "screen_grabber/screen_grabber.hpp"
#include "shell/bridge.hpp"

namespace mq::capture {

struct PickedColor {
  std::string hex;  // "#1A2B3C": red, green, blue in upper-case hexadecimal
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const PickedColor&, const PickedColor&) = default;
};

// "GetCursorPos failed: {}" when the pointer cannot be read, "Failed to get
// pixel color" when the pixel cannot.
base::Result<PickedColor, std::string> pixel_under_cursor(platform::ScreenCapture& facility);

// "#FFFFFF,100,200": the answer of get_pixel_color.
std::string picked_text(const PickedColor& color);

class ColorPicker {
 public:
  ColorPicker(std::shared_ptr<screen_grabber::ScreenGrabber> grabber, base::Clock& clock);
  ~ColorPicker();
  ColorPicker(const ColorPicker&) = delete;
  ColorPicker& operator=(const ColorPicker&) = delete;

  // Fails with "Screen capture permission required. Please grant in System
  // Settings > Privacy & Security > Screen Recording." when the grabber's
  // probe says no. `events` must outlive the picker.
  base::Result<void, std::string> start(shell::EventSink& events);
  void stop();

  // Pollers started and not yet ended (for tests).
  int live_pollers() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable ended;
    bool running = false;
    std::uint64_t generation = 0;
    int live = 0;
  };

  static void poll(std::shared_ptr<State> state, std::uint64_t generation,
                   std::shared_ptr<screen_grabber::ScreenGrabber> grabber, base::Clock& clock,
                   shell::EventSink& events);

  const std::shared_ptr<screen_grabber::ScreenGrabber> grabber_;
  base::Clock& clock_;
  const std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace mq::capture
