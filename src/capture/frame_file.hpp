// The capture frame files: how every capture feature stores a frame (RGBA8
// pixels, platform::RgbaImage) on disk. All integers are little-endian.
//
//   LZ4 frame file (".lz4")              raw frame file (".raw")
//   0   u32 width                        0   u32 width
//   4   u32 height                       4   u32 height
//   8   u32 length of the pixel area     8   the pixel area, width x height x 4
//       (width x height x 4, cut to 32       bytes; bytes after it are ignored
//       bits)
//   12  one LZ4 block of the pixel area
//
// The block is in the LZ4 block format (no frame header, size field or
// checksum); bytes 8 onwards are the size-prefixed block common LZ4
// libraries write and read. Any valid block is read, whoever compressed it.
//
// The writer compresses the whole area as one block into a buffer that
// already holds the header, and writes that with one write, creating or
// replacing the file. No temporary file: a failed write may leave a partial
// one.
//
// The readers trust nothing in a file before checking it against the bytes
// there: a header longer than the file, a stated length that the block
// cannot hold (an LZ4 block expands at most about 255-fold, so a length
// above 255 x block + 64 bytes is damage, never an allocation), a block
// that is malformed or decodes past the stated length, and fewer pixels
// than width x height x 4 (computed in 64 bits) are refused with the texts
// below. A frame decoding to more bytes than its size needs is accepted;
// the rest is ignored. No reader reads past the data it has.
//
// Thread-safety: plain functions; files are never shared between writers
// (each names its own by its own timestamp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/result.hpp"
#include "platform/screen.hpp"

namespace mq::capture {

// "Failed to write LZ4: {}" with the system's text on failure.
base::Result<void, std::string> write_capture_file(const platform::RgbaImage& image, const std::filesystem::path& path);

// Writes the raw frame file (header and pixels in one write, creating or
// replacing the file); the system's text on failure.
base::Result<void, std::string> write_raw_frame(const platform::RgbaImage& image, const std::filesystem::path& path);

// "Failed to create image from LZ4 data": the text of a frame whose block
// decodes to fewer pixels than its size needs.
std::string lz4_image_error();

// An LZ4 frame file's bytes to its frame. "Failed to decompress LZ4: {}"
// (a header or block that does not hold together, with our description) or
// lz4_image_error().
base::Result<platform::RgbaImage, std::string> decode_lz4_frame(std::span<const std::uint8_t> bytes);

// Why a frame file could not be read: the file itself (`text` is the
// system's, for the caller to put in its own message), or what it holds
// (`text` is the whole message, as decode_lz4_frame's).
struct FrameReadError {
  enum class Kind { Read, Content };
  Kind kind;
  std::string text;

  friend bool operator==(const FrameReadError&, const FrameReadError&) = default;
};

base::Result<platform::RgbaImage, FrameReadError> read_lz4_frame(const std::filesystem::path& path);
// Reads the pixels straight into the frame. A file with fewer pixels than
// its size needs: "Failed to create image from raw data".
base::Result<platform::RgbaImage, FrameReadError> read_raw_frame(const std::filesystem::path& path);

}  // namespace mq::capture
