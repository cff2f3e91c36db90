// Decoding encoded images (PNG, JPEG, GIF, BMP, ICO, TIFF, PNM, WebP) into
// 8-bit RGB or RGBA pixels, through GdkPixbuf.
//
// The loader is chosen by type, never by GdkPixbuf's own guess: for bytes the
// type comes from their leading bytes (the formats' signatures), for a file
// from its name's extension alone, letters in any case, the content not
// sniffed. No other loader is ever reached, so SVG, XPM, XBM and the rest of
// GdkPixbuf's formats (some of them scripts or code in disguise) are refused
// like any unknown format.
//
// An image of more than kMaxPixels pixels is refused as soon as its header
// names its size, before its pixels are allocated: a header claiming
// 100000 × 100000 pixels costs a few megabytes, not forty gigabytes. An
// animation gives its first frame; 16-bit, grey and palette images come out
// as 8-bit RGB (RGBA when the image has an alpha channel or transparency).
//
// Error texts are plain sentences; callers put them after their own prefix
// ("Failed to load image: ").
//
// Thread-safety: every call has its own loader; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/result.hpp"
#include "imaging/image.hpp"

namespace mq::imaging {

inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 27;

// The image in `bytes`, whose type their signature tells.
base::Result<Image, std::string> decode_image(std::span<const unsigned char> bytes);

// The image in the file at `path`, whose type its extension tells. A file
// that cannot be opened or read fails with the system's text; anything but a
// regular file (a folder, a FIFO, a device) with "not a regular file".
base::Result<Image, std::string> decode_image_file(const std::filesystem::path& path);

}  // namespace mq::imaging
