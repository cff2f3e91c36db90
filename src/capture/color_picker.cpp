/*
 * Reads the pixel under the mouse pointer, either once or repeatedly on a detached thread that
 * emits an event when the colour changes. start() registers a poller in the shared State and
 * launches poll(), which checks the State before each reading and signs off there when it ends.
 * stop() only clears the running flag, whereas the destructor also waits until no poller is
 * registered.
 */
#include "capture/color_picker.hpp"

#include <fmt/format.h>

#include <chrono>

#include "base/log.hpp"

namespace mq::capture {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::capture::color_picker";
constexpr std::chrono::milliseconds kPollInterval{50};

}  // namespace

base::Result<PickedColor, std::string> pixel_under_cursor(platform::ScreenCapture& facility) {
  const auto pointer = facility.pointer();
  if (!pointer) return base::unexpected(fmt::format("GetCursorPos failed: {}", pointer.error()));
  const auto pixel = facility.pixel(*pointer);
  if (!pixel) {
    MQ_DEBUG(kTarget, "[Capture] Pixel at ({}, {}) unreadable: {}", pointer->x, pointer->y, pixel.error());
    return base::unexpected(std::string("Failed to get pixel color"));
  }
  return PickedColor{fmt::format("#{:02X}{:02X}{:02X}", pixel->red, pixel->green, pixel->blue), pointer->x,
                     pointer->y};
}

std::string picked_text(const PickedColor& color) { return fmt::format("{},{},{}", color.hex, color.x, color.y); }

ColorPicker::ColorPicker(std::shared_ptr<screen_grabber::ScreenGrabber> grabber, base::Clock& clock)
    : grabber_(std::move(grabber)), clock_(clock) {}

ColorPicker::~ColorPicker() {
  std::unique_lock lock(state_->mutex);
  state_->running = false;
  // Waits on the count rather than the flag: a stopped poller may still be inside a read or an
  // emission, using the clock and the event sink by reference.
  state_->ended.wait(lock, [this] { return state_->live == 0; });
}

base::Result<void, std::string> ColorPicker::start(shell::EventSink& events) {
  if (!grabber_->check_screen_capture_permission()) {
    return base::unexpected(std::string(
        "Screen capture permission required. Please grant in System Settings > Privacy & Security > Screen "
        "Recording."));
  }
  std::uint64_t generation;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->running) return {};
    state_->running = true;
    generation = ++state_->generation;
    // Counted before the thread exists, so a destructor that runs before the poller's first check
    // still waits for it.
    ++state_->live;
  }
  try {
    screen_grabber::start_detached(
        [state = state_, generation, grabber = grabber_, &clock = clock_, &events] {
          poll(state, generation, grabber, clock, events);
        });
  } catch (...) {
    // Without this rollback the destructor would wait forever for a poller that never started.
    std::lock_guard lock(state_->mutex);
    state_->running = false;
    --state_->live;
    throw;
  }
  MQ_INFO(kTarget, "[Capture] Color picker started");
  return {};
}

void ColorPicker::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->running = false;
  }
  MQ_INFO(kTarget, "[Capture] Color picker stopping...");
}

int ColorPicker::live_pollers() const {
  std::lock_guard lock(state_->mutex);
  return state_->live;
}

void ColorPicker::poll(std::shared_ptr<State> state, std::uint64_t generation,
                       std::shared_ptr<screen_grabber::ScreenGrabber> grabber, base::Clock& clock,
                       shell::EventSink& events) {
  std::string last_hex;
  for (;;) {
    {
      std::lock_guard lock(state->mutex);
      if (!state->running || state->generation != generation) break;
    }
    // Only the colour is compared, so moving the pointer across a uniform area emits nothing.
    if (auto color = pixel_under_cursor(grabber->facility()); color && color->hex != last_hex) {
      events.emit("color-picked", fmt::format(R"({{"hex":"{}","x":{},"y":{}}})", color->hex, color->x, color->y));
      last_hex = color->hex;
    }
    clock.sleep_for(kPollInterval);
  }
  MQ_INFO(kTarget, "[Capture] Color picker stopped");
  // The poller's own `state` pointer keeps the mutex and condition alive even if the picker is
  // destroyed as soon as the count reaches 0.
  std::lock_guard lock(state->mutex);
  --state->live;
  state->ended.notify_all();
}

}  // namespace mq::capture
