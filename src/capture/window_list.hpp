// The windows that can be captured on the monitor of the current capture,
// in the capture window's coordinates: logical pixels measured from the
// monitor's top-left corner.
//
// The reference monitor is the capture session's (its logical position,
// size and scale); without a session, the primary monitor's geometry. A
// window is listed when its client rectangle, divided by the scale, is at
// least 30 x 30, it is not minimised, it overlaps the reference rectangle
// (touching edges do not), and it is not a system surface: a lower-cased
// title of "dock", "window server", "control center" or "notification
// center", or the exact titles "Menubar" and "Screenshot" (the capture
// window's own). `app_name` is a copy of the title. The list is sorted by
// `app_name` byte by byte, stably. A window whose geometry cannot be read
// counts as empty and so too small; one whose title cannot be read is
// "Window <id>" with an empty `app_name`. Positions are computed in 64 bits
// and held to 32: windows may lie far off the monitor.
//
// Errors: the screen grabber's, and "No monitor found" without a session
// and without monitors.
//
// Thread-safety: may be called from any thread; the session lock is held
// only to copy the session.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "capture/session.hpp"
#include "records/capture.hpp"
#include "screen_grabber/screen_grabber.hpp"

namespace mq::capture {

base::Result<std::vector<records::WindowInfo>, std::string> list_capture_windows(
    screen_grabber::ScreenGrabber& grabber, const Session& session);

}  // namespace mq::capture
