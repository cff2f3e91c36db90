// Cutting a region out of the interactive capture's frozen frame: loading
// the frame, turning the page's region (logical pixels relative to the
// captured monitor) into a rectangle of the frame, the row copy, and the
// command capture_and_crop, which stores the cut as "crop_<ms>.lz4".
//
// - The frame is the session's background: the ".raw" twin while it exists
//   (no decompression), else the ".lz4" file. The raw twin is deleted once
//   its LZ4 copy is written, possibly between the test and the read: a raw
//   file gone by the time it is opened sends the read to the LZ4 twin.
// - The region scales by the session's factor in 64-bit floats; each value
//   is truncated toward zero and held to 0 .. 2^32 - 1 (NaN gives 0); the
//   size is at least 1 and is cut at the frame's right and bottom edges.
//   An origin at or past an edge gives a rectangle of width (or height) 0:
//   nothing outside the frame is ever read.
// - Tall rectangles (501 rows and more) are copied by a small process-wide
//   pool, one contiguous range of rows per hardware thread.
//
// Errors: "No active capture session", "Background file not found: {}
// (tried .raw and .lz4)", "Failed to read background raw: {}", "Failed to
// read background LZ4: {}", the frame files' content texts, "Image is
// empty", and the captures folder's and the LZ4 writer's texts.
//
// Log lines: target mirabelquill_lib::capture::basic, tag "[Capture] ".
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.hpp"
#include "capture/environment.hpp"
#include "platform/screen.hpp"
#include "records/capture.hpp"

namespace mq::capture {

struct CropRect {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const CropRect&, const CropRect&) = default;
};

// The region in physical pixels of a frame of frame_width x frame_height:
// left and top scaled, the size scaled, raised to 1, cut at the edges and
// raised to 1 again (`scaled`); then clamped into the frame (`crop`), which
// may leave a width or height of 0 for an origin at or past an edge.
struct ScaledRegion {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t scaled_width = 0;
  std::uint32_t scaled_height = 0;
  CropRect crop;
};
ScaledRegion scale_region(const records::Region& region, double scale, std::uint32_t frame_width,
                          std::uint32_t frame_height);

// Copies `rect` (inside the frame) of `frame` into `out`, rect.width x 4
// bytes a row; rows in parallel on the process-wide pool.
void crop_rows_parallel(const platform::RgbaImage& frame, const CropRect& rect, std::uint8_t* out);
// The cut as a picture of its own: row by row on this thread up to 500
// rows, through crop_rows_parallel from 501.
platform::RgbaImage cut(const platform::RgbaImage& frame, const CropRect& rect);

// The frozen frame named by a session's background path (the ".lz4" name).
// `between` runs between the raw twin's existence test and its read (for
// tests that delete it there).
base::Result<platform::RgbaImage, std::string> load_frozen_frame(const std::string& background_path,
                                                                 const std::function<void()>& between = {});

base::Result<records::CaptureResult, std::string> capture_and_crop(Environment& env, const records::Region& region);

}  // namespace mq::capture
