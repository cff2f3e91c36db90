// Thumbnails of the screenshot editor's background presets: each preset
// (records::BackgroundConfig) rendered once into a square PNG under
// <app data>/background_thumbnails, named by the SHA-256 of the preset's
// compact JSON text, so a changed preset gets a new file and a known one is
// served from the cache without rendering. The size is not part of the name:
// a preset asked for again at another size gets the file made first.
//
// A file is written under a temporary name in the same folder and renamed
// into place, so a crash or two requests racing never leave a truncated PNG
// at the name the cache trusts; the last rename wins and both requests get
// the same path.
//
// Thread-safety: plain functions; concurrent calls are safe (see above).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "imaging/image.hpp"
#include "records/capture.hpp"

namespace mq::capture::background_thumbnail {

inline constexpr std::uint32_t kMaxSize = 4096;

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// "#rrggbb" (either case, surrounding whitespace ignored) or "transparent"
// (white). "Invalid color: <text>" for seven bytes starting with "#" that are
// not hexadecimal, "Unsupported color format: <text>" for anything else.
base::Result<Rgb, std::string> parse_hex_color(std::string_view text);

// A width × height RGB image running from `first` to `second` along the CSS
// angle (90: left to right, 180: top to bottom), measured against the
// half-diagonal: the pure colours are reached only at the corners.
base::Result<imaging::Image, std::string> fill_gradient(std::uint32_t width, std::uint32_t height,
                                                        std::string_view first, std::string_view second, double angle);

// <app_data_dir>/background_thumbnails/<name>.png, the folder created.
// "Failed to get app data dir" without a data folder, "Failed to create
// thumbnails dir: <why>".
base::Result<std::filesystem::path, std::string> thumbnail_path(
    const std::optional<std::filesystem::path>& app_data_dir, std::string_view name);

// The cached or freshly rendered thumbnail's path, or the reason there is
// none ("Invalid size: <n>" outside 1 to kMaxSize, a colour's error, the
// folder's, "Failed to save thumbnail: <why>").
base::Result<std::filesystem::path, std::string> generate_background_thumbnail(
    const records::BackgroundConfig& config, std::uint32_t size,
    const std::optional<std::filesystem::path>& app_data_dir);

}  // namespace mq::capture::background_thumbnail
