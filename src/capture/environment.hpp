// What the interactive capture works with: the application (windows, events,
// data folder), the screen grabber, the process's capture session, time, the
// threads it starts, the focus it gives back, the clipboard, the store and
// the copy toast. The program fills it once; tests fill it with fakes, a
// virtual clock and a thread starter that keeps the bodies.
//
// Thread-safety: the members are used from the command threads and from the
// capture's own threads (the LZ4 writer, the quick-copy worker, the history
// saver, the idle timer); each member is safe for that.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/clock.hpp"
#include "capture/session.hpp"
#include "lib/app_handle.hpp"
#include "platform/clipboard.hpp"
#include "screen_grabber/screen_grabber.hpp"
#include "window/last_window.hpp"

namespace mq::db {
class Database;
}

namespace mq::capture {

struct Environment {
  lib::AppHandle& app;
  screen_grabber::ScreenGrabber& grabber;
  Session& session;
  // Short pauses (the page's 10 ms and the quick copy's 50 ms) and the step
  // timings of the log.
  base::Clock& clock;
  // Wall-clock milliseconds since 1970 (0 before): file names and the idle
  // deadline.
  std::function<std::uint64_t()> unix_millis;
  // Runs work once after a delay without holding a thread meanwhile (the
  // program's runtime timers).
  std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
  // Starts a detached thread; throws "failed to spawn thread" when it cannot.
  screen_grabber::ThreadStarter start_thread;
  window::LastWindow& focus;
  platform::Clipboard& clipboard;
  // The store when one is open, else nullptr.
  std::function<std::shared_ptr<db::Database>()> store;
  // Ends the progress toast of a quick copy while it still shows "copy":
  // success (true) or failure.
  std::function<void(bool copied)> end_copy_toast;
};

}  // namespace mq::capture
