// Scrolling capture: content taller than the selected region, captured by
// scrolling it under the region and stitching the frames into one PNG,
// "scroll_<ms>.png" in the captures folder.
//
// The run: the capture window is parked and hidden (100 ms), the focus goes
// back to the application that had it (300 ms), the pointer moves to the
// region's centre (50 ms); then, frame by frame, the region is grabbed, the
// frame is compared with the one before (every 4th pixel in x and y; 95 %
// equal means the content stopped moving: the new frame is dropped and the
// loop ends), kept, and, but after the last, the wheel turns 10 times 5
// notches down (20 ms after each) and the content gets `scroll_delay` ms to
// settle (at least 200). At most min(max_scrolls, 100) frames.
//
// Geometry: the monitor is the capture session's (matched by its logical
// origin, as the other capture parts do), else the primary one; without a
// session the scale is 1 and the origin (0, 0). The region is scaled to
// physical pixels (truncated) and cut to the monitor; the pointer goes to
// the monitor's physical origin plus the scaled centre, so at any scale it
// lands on the region itself.
//
// Stitching: the first frame whole, then each later frame from row o on
// (o = 15 % of the region's physical height, truncated), every row as wide
// as the first frame (narrower frames padded with transparent black). Frames
// wait in a FrameSpool on disk, only the previous one stays in memory, and
// the PNG is written row by row: memory stays near two frames however many
// are taken.
//
// Errors: "Failed to get monitor: {}", "No frames captured" (max_scrolls 0),
// "Capture failed: {}" (a grab; earlier frames dropped), the captures
// folder's text, "Failed to save: {}". Window, focus and input failures are
// ignored; the capture window stays hidden either way.
//
// Log lines: target mirabelquill_lib::capture::scroll, tag "[Capture] ".
//
// Thread-safety: one run per call; runs take seconds of waits and grabs, so
// callers keep them off the main thread.
#pragma once

#include "base/result.hpp"
#include "capture/environment.hpp"
#include "platform/pointer_simulator.hpp"
#include "records/capture.hpp"

namespace mq::capture {

base::Result<records::CaptureResult, std::string> auto_scroll_capture(Environment& env,
                                                                      platform::PointerSimulator& pointer,
                                                                      const records::ScrollCaptureConfig& config);

}  // namespace mq::capture
