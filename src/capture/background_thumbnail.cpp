#include "capture/background_thumbnail.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <system_error>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/base64.hpp"
#include "imaging/convert.hpp"
#include "imaging/decode.hpp"
#include "imaging/png.hpp"
#include "imaging/resample.hpp"
#include "platform/posix/unique_fd.hpp"
#include "records/kit.hpp"
#include "vellum/error.hpp"

namespace mq::capture::background_thumbnail {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "mirabelquill_lib::capture::background_thumbnail";
constexpr std::string_view kDefaultColor = "#667eea";
constexpr std::string_view kWhite = "#ffffff";
constexpr double kFallbackAngle = 135;
constexpr std::string_view kFallbackFirst = "#2193b0";
constexpr std::string_view kFallbackSecond = "#6dd5ed";

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::optional<std::uint8_t> hex_pair(std::string_view pair) {
  std::uint8_t value = 0;
  const auto [end, error] = std::from_chars(pair.data(), pair.data() + pair.size(), value, 16);
  if (error != std::errc() || end != pair.data() + pair.size()) return std::nullopt;
  return value;
}

std::string sha256_hex(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

base::Result<imaging::Image, std::string> solid(std::uint32_t size, std::string_view color) {
  MQ_TRY(const Rgb rgb, parse_hex_color(color));
  imaging::Image image = imaging::Image::blank(size, size, imaging::PixelFormat::Rgb8);
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
    image.pixels[i] = rgb.r;
    image.pixels[i + 1] = rgb.g;
    image.pixels[i + 2] = rgb.b;
  }
  return image;
}

struct CssGradient {
  double angle;
  std::string first, second;
};

// The first "linear-gradient(<n>deg, #rrggbb <n>%, #rrggbb <n>%)" in
// `text`. ICU's \d and \s are Unicode classes: other scripts' digits match
// and then fail to read as a number.
std::optional<CssGradient> parse_css_gradient(std::string_view text, bool& matched) {
  matched = false;
  UErrorCode status = U_ZERO_ERROR;
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode s = U_ZERO_ERROR;
    return std::unique_ptr<icu::RegexPattern>(icu::RegexPattern::compile(
        uR"(linear-gradient\((\d+)deg,\s*(#[0-9a-fA-F]{6})\s+\d+%,\s*(#[0-9a-fA-F]{6})\s+\d+%\))", 0, s));
  }();
  if (!pattern) return std::nullopt;
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
  if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
  matched = true;
  std::string groups[3];
  for (int i = 0; i < 3; ++i) {
    matcher->group(i + 1, status).toUTF8String(groups[i]);
    if (U_FAILURE(status)) return std::nullopt;
  }
  double angle = 0;
  const auto [end, error] = std::from_chars(groups[0].data(), groups[0].data() + groups[0].size(), angle);
  if (error != std::errc() || end != groups[0].data() + groups[0].size()) return std::nullopt;
  return CssGradient{angle, std::string(trim(groups[1])), std::string(trim(groups[2]))};
}

base::Result<imaging::Image, std::string> css_gradient(std::uint32_t size, const std::string& value) {
  bool matched = false;
  if (auto gradient = parse_css_gradient(value, matched)) {
    MQ_INFO(kTarget, "[BackgroundThumbnail] Parsed gradient: angle={}, color1={}, color2={}", gradient->angle,
            gradient->first, gradient->second);
    return fill_gradient(size, size, gradient->first, gradient->second, gradient->angle);
  }
  if (!matched) MQ_WARN(kTarget, "[BackgroundThumbnail] Failed to parse gradient string: {}", value);
  MQ_WARN(kTarget, "[BackgroundThumbnail] Failed to parse gradient: {}, using default", value);
  return fill_gradient(size, size, kFallbackFirst, kFallbackSecond, kFallbackAngle);
}

// The custom image's pixels: a "data:" URL's Base64 bytes or a file path.
base::Result<imaging::Image, std::string> read_custom_image(std::string_view url) {
  if (url.starts_with("data:")) {
    const std::size_t comma = url.find(',');
    if (comma == std::string_view::npos || url.substr(0, comma).find(";base64") == std::string_view::npos) {
      return base::unexpected(std::string("not a Base64 data URL"));
    }
    MQ_TRY(const auto bytes, base::decode_base64(url.substr(comma + 1)));
    return imaging::decode_image(bytes);
  }
  if (url.starts_with("file://")) url.remove_prefix(7);
  return imaging::decode_image_file(std::filesystem::path(std::string(url)));
}

// The image scaled to cover a size x size square, centred, as the editor
// draws a custom image by default.
imaging::Image cover(const imaging::Image& image, std::uint32_t size) {
  const double scale = std::max(static_cast<double>(size) / image.width, static_cast<double>(size) / image.height);
  const auto scaled = [&](std::uint32_t side) {
    return std::max<std::uint32_t>(size, static_cast<std::uint32_t>(std::ceil(side * scale)));
  };
  const imaging::Image big = imaging::resample_triangle(imaging::to_rgb8(image.view()).view(), scaled(image.width),
                                                        scaled(image.height));
  imaging::Image out = imaging::Image::blank(size, size, imaging::PixelFormat::Rgb8);
  const std::uint32_t left = (big.width - size) / 2, top = (big.height - size) / 2;
  for (std::uint32_t y = 0; y < size; ++y) {
    const unsigned char* from = big.pixels.data() + (std::size_t{top + y} * big.width + left) * 3;
    std::copy(from, from + std::size_t{size} * 3, out.pixels.data() + std::size_t{y} * size * 3);
  }
  return out;
}

base::Result<imaging::Image, std::string> render(const records::BackgroundConfig& config, std::uint32_t size) {
  if (config.custom_image_url && !config.custom_image_url->empty()) {
    if (auto image = read_custom_image(*config.custom_image_url); image && !image->empty()) return cover(*image, size);
    else MQ_WARN(kTarget, "[BackgroundThumbnail] Custom image unreadable ({}), drawing the preset", image ? "empty" : image.error());
  }
  // The editor draws the default custom colour, or none, as nothing at all.
  const auto custom_color = [&] {
    const bool set = config.custom_color && !config.custom_color->empty() && *config.custom_color != kDefaultColor;
    return solid(size, set ? *config.custom_color : std::string(kWhite));
  };
  if (!config.preset_id) return custom_color();
  if (*config.preset_id == "custom") {
    if (config.custom_gradient && config.custom_gradient->enabled) {
      const records::CustomGradient& g = *config.custom_gradient;
      return fill_gradient(size, size, g.color1, g.color2, g.angle);
    }
    return custom_color();
  }
  if (*config.preset_id == "none") return solid(size, kWhite);
  if (!config.preset_value) return solid(size, kDefaultColor);
  const std::string& value = *config.preset_value;
  if (value == "transparent") return solid(size, kWhite);
  if (value.find("gradient") != std::string::npos) return css_gradient(size, value);
  return solid(size, value);
}

// The PNG under a temporary name beside `path`, then renamed over it.
base::Result<void, std::string> write_png_file(const fs::path& path, const imaging::Image& image) {
  const auto error = [](int code) { return vellum::IoError::from_errno(code).to_string(); };
  std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  platform::posix::UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return base::unexpected(error(errno));
  const auto fail = [&](std::string text) {
    ::unlink(temporary.c_str());
    return base::unexpected(std::move(text));
  };
  if (::fchmod(fd.get(), 0644) != 0) return fail(error(errno));
  if (auto written = imaging::write_png(fd.get(), image.view()); !written) return fail(std::move(written).error());
  if (::fsync(fd.get()) != 0) return fail(error(errno));
  if (::close(fd.release()) != 0) return fail(error(errno));
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(error(errno));
  return {};
}

}  // namespace

base::Result<Rgb, std::string> parse_hex_color(std::string_view text) {
  const std::string_view color = trim(text);
  if (color == "transparent") return Rgb{255, 255, 255};
  if (color.size() == 7 && color[0] == '#') {
    const auto r = hex_pair(color.substr(1, 2)), g = hex_pair(color.substr(3, 2)), b = hex_pair(color.substr(5, 2));
    if (!r || !g || !b) return base::unexpected(fmt::format("Invalid color: {}", color));
    return Rgb{*r, *g, *b};
  }
  return base::unexpected(fmt::format("Unsupported color format: {}", color));
}

base::Result<imaging::Image, std::string> fill_gradient(std::uint32_t width, std::uint32_t height,
                                                        std::string_view first, std::string_view second, double angle) {
  MQ_TRY(const Rgb c1, parse_hex_color(first));
  MQ_TRY(const Rgb c2, parse_hex_color(second));
  const double a = (angle - 90) * std::numbers::pi / 180;
  const double w = width, h = height;
  const double d = 0.5 * std::sqrt(w * w + h * h);
  const double cos_a = std::cos(a), sin_a = std::sin(a);
  const auto mix = [](std::uint8_t from, std::uint8_t to, double t) {
    return static_cast<std::uint8_t>(std::clamp(from * (1 - t) + to * t, 0.0, 255.0));
  };
  imaging::Image image = imaging::Image::blank(width, height, imaging::PixelFormat::Rgb8);
  unsigned char* p = image.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x, p += 3) {
      const double along = cos_a * (x - width / 2.0) + sin_a * (y - height / 2.0);
      const double t = std::clamp((along / d + 1) * 0.5, 0.0, 1.0);
      p[0] = mix(c1.r, c2.r, t);
      p[1] = mix(c1.g, c2.g, t);
      p[2] = mix(c1.b, c2.b, t);
    }
  }
  return image;
}

base::Result<fs::path, std::string> thumbnail_path(const std::optional<fs::path>& app_data_dir,
                                                   std::string_view name) {
  if (!app_data_dir) return base::unexpected(std::string("Failed to get app data dir"));
  const fs::path folder = *app_data_dir / "background_thumbnails";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return base::unexpected(fmt::format("Failed to create thumbnails dir: {}", ec.message()));
  return folder / (std::string(name) + ".png");
}

base::Result<fs::path, std::string> generate_background_thumbnail(const records::BackgroundConfig& config,
                                                                  std::uint32_t size,
                                                                  const std::optional<fs::path>& app_data_dir) {
  // Each request renders size² pixels: a size from the page is bounded.
  if (size < 1 || size > kMaxSize) return base::unexpected(fmt::format("Invalid size: {}", size));
  const std::string name = sha256_hex(records::write_json(config));
  if (auto path = thumbnail_path(app_data_dir, name)) {
    std::error_code ec;
    if (fs::exists(*path, ec)) return *path;
  }
  MQ_TRY(const imaging::Image image, render(config, size));
  MQ_TRY(const fs::path path, thumbnail_path(app_data_dir, name));
  MQ_INFO(kTarget, "[BackgroundThumbnail] Saving thumbnail to: \"{}\"", path.string());
  if (auto written = write_png_file(path, image); !written) {
    return base::unexpected(fmt::format("Failed to save thumbnail: {}", written.error()));
  }
  MQ_INFO(kTarget, "[BackgroundThumbnail] Thumbnail saved successfully, size: {}x{}", size, size);
  return path;
}

}  // namespace mq::capture::background_thumbnail
