// Direct captures: the monitors as the front end lists them, and grabs of a
// monitor, the primary monitor, a rectangle or a window, each stored as an
// LZ4 frame file (frame_file.hpp) in the captures folder; the captures
// folder itself; the monitor under the mouse pointer.
//
// - The captures folder is "captures" in the application's data folder, as
//   the application handle resolves it; it is made (with its parents) on
//   every call, and a folder another thread just made is no error.
// - Files are named by the wall-clock milliseconds since 1970 (0 before):
//   "capture_{}.lz4" for a monitor, "region_{}.lz4", "window_{}.lz4". Two
//   captures of one kind in the same millisecond share a name; the second
//   replaces the first.
// - A result names the stored picture's size and the file's full path as
//   text (ill-formed bytes replaced by U+FFFD).
// - capture_region takes the rectangle in physical desktop pixels: the
//   monitor holding its top-left corner (else the primary one) is grabbed
//   and the rectangle cut from it, clamped to it. The arithmetic is 64-bit:
//   regions arrive unclamped. A rectangle right of or below the grab gives
//   an empty picture, which is stored all the same.
//
// Errors are texts: the screen grabber's ("Monitor not found: {}", "Window
// not found: {}", "Failed to capture monitor: {}", ...), "Failed to get app
// data dir: {}", "Failed to create captures dir: {}" and "Failed to write
// LZ4: {}".
//
// Log lines: target mirabelquill_lib::capture::basic, tag "[Capture] ".
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "lib/app_handle.hpp"
#include "records/capture.hpp"
#include "screen_grabber/screen_grabber.hpp"

namespace mq::capture {

template <class T>
using Answer = base::Result<T, std::string>;

// <application data>/captures, made if missing.
Answer<std::filesystem::path> captures_dir(const lib::AppHandle& app);

// The wall-clock milliseconds since 1970 that name capture files.
std::uint64_t timestamp_millis();

// The monitors in the desktop's order: name ("Monitor N", counted from 1,
// when it cannot be read), physical geometry (0 for a value that cannot be
// read), scale (1 when it cannot be read), primary flag.
Answer<std::vector<records::MonitorInfo>> get_monitors(screen_grabber::ScreenGrabber& grabber);

// Grabs `monitor` into "capture_{}.lz4" in `folder`, timing each stage.
Answer<records::CaptureResult> capture_monitor_internal(screen_grabber::ScreenGrabber& grabber,
                                                        platform::ScreenMonitor monitor,
                                                        const std::filesystem::path& folder);

Answer<records::CaptureResult> capture_monitor(screen_grabber::ScreenGrabber& grabber, const lib::AppHandle& app,
                                               std::uint32_t monitor_id);
// The monitor the desktop marks primary, wherever it is listed.
Answer<records::CaptureResult> capture_fullscreen(screen_grabber::ScreenGrabber& grabber, const lib::AppHandle& app);
Answer<records::CaptureResult> capture_region(screen_grabber::ScreenGrabber& grabber, const lib::AppHandle& app,
                                              const records::Region& region);
// The folder is made first, so it exists even when the window is not found.
Answer<records::CaptureResult> capture_window(screen_grabber::ScreenGrabber& grabber, const lib::AppHandle& app,
                                              std::uint32_t window_id);

// The monitor holding the mouse pointer; none when the pointer cannot be
// read or the lookup fails.
std::optional<platform::ScreenMonitor> get_target_monitor(screen_grabber::ScreenGrabber& grabber);

}  // namespace mq::capture
