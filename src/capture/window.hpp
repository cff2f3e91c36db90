// The interactive capture's window, labelled "capture": starting a capture
// over the monitor under the pointer, and the commands that show, hide,
// close and re-arm the window between captures.
//
// start_capture freezes the monitor into the session's background frame:
// "bg_<ms>.raw" at once (announced as "capture-background-ready" with
// "temp": true), then "bg_<ms>.lz4" on a thread of its own, which announces
// the LZ4 file, but only while the session still names it: an older
// capture's compressor finishing after a newer capture began stays silent,
// so the page never shows the older screen. The raw file stays readable
// while its capture lasts (the page may fetch it late) and is deleted when
// the capture ends. The frozen frame is also drawn natively under the page
// (the window's underlay) before the window shows, so a transparent page
// that has not painted the frame yet never shows black or an older screen.
// The window is reused when it exists (hidden, placed over the monitor,
// "capture-reset" to all windows, shown and focused after 10 ms), else
// built hidden for the page's show_capture_window.
//
// A page that loads after the announcements (a window built for this
// capture, or the pre-heated one still loading) asks to be shown when it
// starts: show_capture_window then announces the session's LZ4 frame again
// once it is written, so the page never stays without the frozen screen.
//
// Between captures the window is parked at (-10000, -10000) and hidden.
// Each close_capture_window arms an idle timer: 3601 s later the window is
// destroyed if the deadline then set has passed; a later close moves the
// deadline, and prepare_capture_window and start_capture clear it, so the
// earlier timers find nothing to do.
//
// Positions and sizes are logical pixels. Window operations that fail are
// ignored, except show and focus in show_capture_window and building the
// window in start_capture.
//
// Log lines: target mirabelquill_lib::capture::window, tag "[Capture] ".
//
// Thread-safety: every function may be called from any thread; the session
// lock is held for copies only, never across a window operation.
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "capture/environment.hpp"
#include "context/window_config.hpp"

namespace mq::capture {

inline constexpr std::string_view kCaptureLabel = "capture";
inline constexpr context::LogicalPosition kParked{-10000, -10000};

// A monitor's logical origin and size (physical / scale, not rounded) and
// its scale (1 when it cannot be read).
struct MonitorLogicalInfo {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double scale = 1;
  friend bool operator==(const MonitorLogicalInfo&, const MonitorLogicalInfo&) = default;
};

MonitorLogicalInfo get_monitor_logical_info(screen_grabber::ScreenGrabber& grabber, platform::ScreenMonitor monitor);

// The capture window as start_capture builds it over a monitor, and as the
// start-up pre-heat builds it: 100 x 100 off-screen, unfocused, on every
// workspace.
context::WindowConfig capture_window_config(const MonitorLogicalInfo& monitor);
context::WindowConfig preheated_capture_window_config();

// The "capture-background-ready" payload: path, format, temp (only when
// true), logicalWidth, logicalHeight, scale.
std::string background_ready_payload(const std::string& path, bool raw, const MonitorLogicalInfo& monitor);

base::Result<void, std::string> start_capture(const std::shared_ptr<Environment>& env);

base::Result<void, std::string> show_capture_window(Environment& env);
void hide_capture_window(Environment& env);
// `restore` absent counts as true: the focus goes back to the application
// that had it. `frame_path`, when given, is the frame file the page showed:
// the close is ignored when a newer capture has begun meanwhile.
void close_capture_window(const std::shared_ptr<Environment>& env, std::optional<bool> restore,
                          const std::optional<std::string>& frame_path = std::nullopt);
void prepare_capture_window(Environment& env, std::optional<bool> restore);

// Clears the session and destroys the window (when there is one).
void destroy_capture_window(Environment& env);

// Start-up: 500 ms later (on a timer) builds the hidden window unless one
// exists, then starts the monitor cache's pre-heat.
void preheat_capture_window(const std::shared_ptr<Environment>& env);

}  // namespace mq::capture
