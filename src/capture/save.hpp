// Saving and converting finished captures: writing an image file in a chosen
// format, writing bytes the front end encoded, temporary files, and reading
// images back as data URLs for previews.
//
// Files are written so that a failure never costs what was there: a save
// over an existing file writes a temporary file beside it (".<name>.XXXXXX",
// created exclusively), syncs it and renames it over the target, so the old
// file stays whole until the new one is complete. Temporary files in the
// shared temporary folder are created exclusively, without following a
// symlink, readable by the owner only; a name already taken gets "_1", "_2"
// and so on before its extension.
//
// Reading: a path ending in ".lz4" is a capture frame file (frame_file.hpp);
// any other is decoded by its extension alone, letters in any case, of png,
// jpg, jpeg, gif (first frame), webp and bmp. Every other type (svg, raw,
// ...) is refused. Bytes copied to the clipboard are decoded by their
// signature (imaging/decode.hpp), so their type needs no name.
//
// Error texts are the whole message the commands answer.
//
// Thread-safety: plain functions; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "imaging/image.hpp"
#include "platform/clipboard.hpp"

namespace mq::capture {

// The longest side a thumbnail is given, whatever size is asked for.
inline constexpr std::uint32_t kMaxThumbnailSide = 4096;

// The image in an image file or an LZ4 frame file. "Failed to read file: ",
// "Failed to create image from LZ4 data", "LZ4 decode failed: " for frame
// files; "Failed to open image: " for the rest.
base::Result<imaging::Image, std::string> read_capture_image(const std::filesystem::path& path);

// The size a thumbnail of width × height gets for `max_size`: scaled (up or
// down) so the longer side is min(max_size, kMaxThumbnailSide), each side
// rounded and at least 1.
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t max_size);

// "data:image/jpeg;base64,..." of the image's thumbnail (area averaging,
// JPEG quality 75).
base::Result<std::string, std::string> read_image_thumbnail(const std::filesystem::path& path,
                                                            std::uint32_t max_size);

// "data:image/png;base64,..." of the image, unchanged.
base::Result<std::string, std::string> read_image_as_png_base64(const std::filesystem::path& path);

// Decodes `source` (by extension; a frame file is refused) and writes it to
// `destination` as "jpeg"/"jpg" → JPEG, "webp" → lossless WebP, anything else
// (absent, "png", "PNG", "JPG") → PNG, whatever the destination's extension.
// "gif" copies a ".gif" source unchanged (a recording keeps its frames) and
// refuses any other source.
base::Result<void, std::string> save_screenshot(const std::filesystem::path& source,
                                                const std::filesystem::path& destination,
                                                const std::optional<std::string>& format);

// Writes `bytes` unchanged to `destination`, replacing it whole or not at
// all. "Failed to create file: " or "Failed to write file: ".
base::Result<void, std::string> save_bytes(std::span<const unsigned char> bytes,
                                           const std::filesystem::path& destination);

// Writes `bytes` to a new file <folder>/<stem>_<ms>.png (or _<ms>_1.png ...)
// and returns its path. "Failed to create temp file: " or "Failed to write
// temp file: ".
base::Result<std::filesystem::path, std::string> save_temporary_png(std::span<const unsigned char> bytes,
                                                                    const std::filesystem::path& folder,
                                                                    std::string_view stem, std::uint64_t ms);

// Decodes `bytes` (an encoded image of a type their signature tells) and
// puts the picture on the clipboard as RGBA, opaque where the image has no
// alpha. "Failed to decode image: " (an unknown type, a broken image, no
// memory for its pixels) or "Failed to copy to clipboard: ".
base::Result<void, std::string> copy_image_to_clipboard(std::span<const unsigned char> bytes,
                                                        platform::Clipboard& clipboard);

}  // namespace mq::capture
