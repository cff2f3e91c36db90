/*
 * Turns finished captures into data URLs, files and clipboard pictures, and passes failures up as
 * message strings. Previews go through read_capture_image, which picks the LZ4 path or the
 * extension-checked decoder; save_screenshot calls that decoder directly, so it takes no frame
 * files. Saving to a chosen destination runs through replace_file, which owns the temporary file
 * and calls a Writer to fill its descriptor; the Writer reports bare error text and replace_file
 * adds the prefix. save_temporary_png stays outside that path because it claims a new name instead
 * of replacing a file.
 */
#include "capture/save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <new>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "base/log.hpp"
#include "capture/frame_file.hpp"
#include "imaging/decode.hpp"
#include "imaging/jpeg.hpp"
#include "imaging/png.hpp"
#include "imaging/resample.hpp"
#include "imaging/webp.hpp"
#include "platform/posix/unique_fd.hpp"
#include "vellum/error.hpp"

namespace mq::capture {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::capture::save";
// read_frame_file cuts this off a decoder error and puts its own wording in front. The match is by
// exact text, so an error that starts otherwise passes through unchanged.
constexpr std::string_view kLz4DecodePrefix = "Failed to decompress LZ4: ";

using platform::posix::UniqueFd;
using Writer = std::function<base::Result<void, std::string>(int fd)>;

std::string system_error(int code) { return vellum::IoError::from_errno(code).to_string(); }

// Lowers only A to Z, by adding 32 ('P' is 80, 'p' is 112), so the result does not depend on the
// locale. The dot stays; a path without an extension gives an empty string, which
// decode_by_extension refuses.
std::string lower_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return ext;
}

// The image types a capture is read from; GdkPixbuf's other loaders stay out
// of reach.
base::Result<imaging::Image, std::string> decode_by_extension(const std::filesystem::path& path) {
  // Entries are lower case and keep the dot because they are compared with lower_extension's
  // result: "Shot.PNG" is looked up as ".png".
  static constexpr std::array<std::string_view, 6> kTypes{".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp"};
  const std::string ext = lower_extension(path);
  if (std::find(kTypes.begin(), kTypes.end(), ext) == kTypes.end()) {
    return base::unexpected(fmt::format("Failed to open image: unsupported image type \"{}\"", ext));
  }
  auto image = imaging::decode_image_file(path);
  if (!image) return base::unexpected(fmt::format("Failed to open image: {}", image.error()));
  return std::move(image).value();
}

base::Result<imaging::Image, std::string> read_frame_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::unexpected(fmt::format("Failed to read file: {}", system_error(errno)));
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The iterators stop at a read error just as they do at the end of the file, so bad() is what
  // tells a broken read from a complete one.
  if (in.bad()) return base::unexpected(fmt::format("Failed to read file: {}", system_error(errno)));
  // A file of 0 to 7 bytes, an empty one included, is answered here and does not reach the
  // decoder.
  if (bytes.size() < 8) return base::unexpected(lz4_image_error());
  auto frame = decode_lz4_frame(bytes);
  if (!frame) {
    std::string text = std::move(frame).error();
    if (text.starts_with(kLz4DecodePrefix)) {
      return base::unexpected(fmt::format("LZ4 decode failed: {}", text.substr(kLz4DecodePrefix.size())));
    }
    return base::unexpected(std::move(text));
  }
  imaging::Image image{frame->width(), frame->height(), imaging::PixelFormat::Rgba8, {}};
  // The pixels are copied out because `frame` ends with this function while the image is returned.
  image.pixels.assign(frame->data(), frame->data() + frame->byte_size());
  return image;
}

// Writes through `write` into a fresh file beside `destination`, syncs it,
// and renames it over `destination`. On any failure the temporary file goes
// and `destination` is as it was.
base::Result<void, std::string> replace_file(const std::filesystem::path& destination, const Writer& write,
                                             std::string_view create_prefix, std::string_view write_prefix) {
  // The temporary file has to share the destination's folder: rename cannot move a file across
  // filesystems. A bare "a.png" has no parent path, so it becomes "./.a.png.XXXXXX".
  const std::filesystem::path folder = destination.has_parent_path() ? destination.parent_path() : ".";
  std::string name = (folder / ("." + destination.filename().string() + ".XXXXXX")).string();
  // mkostemp replaces the X's inside `name` itself, so from here on `name` is the real path that
  // unlink and rename need. If it fails there is no file to remove, hence the direct return with
  // the create prefix instead of `fail`.
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return base::unexpected(fmt::format("{}{}", create_prefix, system_error(errno)));
  // Callers pass system_error(errno) as the argument, so the text is built before unlink can
  // change errno.
  const auto fail = [&](std::string text) {
    ::unlink(name.c_str());
    return base::unexpected(fmt::format("{}{}", write_prefix, text));
  };
  // A replaced file keeps its permissions; a new one is readable by all, as
  // a saved picture usually is.
  struct stat old {};
  // The mask drops the file-type bits and keeps the permission, set-id and sticky bits: a st_mode
  // of 0100640 gives 0640.
  const mode_t mode = ::stat(destination.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  // mkostemp creates the file with mode 0600, and fchmod is not subject to the umask, so the file
  // ends up with exactly `mode`.
  if (::fchmod(fd.get(), mode) != 0) return fail(system_error(errno));
  if (auto written = write(fd.get()); !written) return fail(std::move(written).error());
  // Syncing has to come before the rename; otherwise a crash could leave the destination's name on
  // a file whose data never reached the disk.
  if (::fsync(fd.get()) != 0) return fail(system_error(errno));
  // A late write error may show up only at close, so it is checked while the old file is still in
  // place. release() gives up ownership first, so UniqueFd does not close the same number again.
  if (::close(fd.release()) != 0) return fail(system_error(errno));
  if (::rename(name.c_str(), destination.c_str()) != 0) return fail(system_error(errno));
  return {};
}

// The picture as the clipboard takes it: RGBA8, alpha 255 where there was
// none.
platform::RgbaImage to_rgba(const imaging::Image& image) {
  // The buffer starts uninitialised, so both branches below have to fill it completely.
  platform::RgbaImage rgba = platform::RgbaImage::uninitialized(image.width, image.height);
  if (image.format == imaging::PixelFormat::Rgba8) {
    std::copy(image.pixels.begin(), image.pixels.end(), rgba.data());
    return rgba;
  }
  std::uint8_t* out = rgba.data();
  // Any format but Rgba8 is read as three bytes per pixel: a 2 x 1 picture has 6 bytes in and 8
  // out. A new pixel format with another size needs its own branch.
  for (std::size_t i = 0; i < image.pixels.size(); i += 3, out += 4) {
    out[0] = image.pixels[i];
    out[1] = image.pixels[i + 1];
    out[2] = image.pixels[i + 2];
    out[3] = 255;
  }
  return rgba;
}

// errno is read straight after write_all, before another call can change it. The text has no
// prefix because replace_file adds one.
base::Result<void, std::string> write_bytes(int fd, std::span<const unsigned char> bytes) {
  if (!platform::posix::write_all(fd, bytes)) return base::unexpected(system_error(errno));
  return {};
}

}  // namespace

base::Result<imaging::Image, std::string> read_capture_image(const std::filesystem::path& path) {
  // Frame files are told by their exact suffix: the capture code names them.
  if (path.string().ends_with(".lz4")) return read_frame_file(path);
  return decode_by_extension(path);
}

// Neither source side may be 0, since both are divisors; read_image_thumbnail rejects empty images
// first. For 1920 x 1080 and max_size 300, r is min(0.15625, 0.2777...) = 0.15625, which gives 300
// x 169 (168.75 rounded). The lower clamp keeps thin pictures valid: 10000 x 1 at 100 would
// otherwise round to a height of 0. A max_size of 0 makes r 0 and gives 1 x 1.
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t max_size) {
  const double longest = std::min(max_size, kMaxThumbnailSide);
  const double r = std::min(longest / width, longest / height);
  const auto side = [r](std::uint32_t source) {
    return static_cast<std::uint32_t>(std::clamp(std::round(source * r), 1.0, double{kMaxThumbnailSide}));
  };
  return {side(width), side(height)};
}

base::Result<std::string, std::string> read_image_thumbnail(const std::filesystem::path& path,
                                                            std::uint32_t max_size) {
  MQ_TRY(imaging::Image image, read_capture_image(path));
  if (image.empty()) return base::unexpected(std::string("Failed to open image: the image has no pixels"));
  const auto [width, height] = thumbnail_size(image.width, image.height, max_size);
  const imaging::Image thumbnail = imaging::resample_area(image.view(), width, height);
  auto jpeg = imaging::encode_jpeg(thumbnail.view());
  if (!jpeg) return base::unexpected(fmt::format("JPEG encode failed: {}", jpeg.error()));
  return "data:image/jpeg;base64," + base::encode_base64(*jpeg);
}

base::Result<std::string, std::string> read_image_as_png_base64(const std::filesystem::path& path) {
  MQ_TRY(imaging::Image image, read_capture_image(path));
  auto png = imaging::encode_png(image.view());
  if (!png) return base::unexpected(fmt::format("PNG encode failed: {}", png.error()));
  return "data:image/png;base64," + base::encode_base64(*png);
}

base::Result<void, std::string> save_screenshot(const std::filesystem::path& source,
                                                const std::filesystem::path& destination,
                                                const std::optional<std::string>& format) {
  // An absent format compares unequal to every string here and in the tests below, so it falls
  // through to PNG. The comparisons are case-sensitive.
  if (format == "gif") {
    // A recording keeps all its frames: the file itself is the GIF.
    if (std::filesystem::path(source).extension() != ".gif") {
      return base::unexpected(std::string("Failed to save image: only a GIF file is saved as GIF"));
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(source, error);
    if (error) return base::unexpected(fmt::format("Failed to read file: {}", system_error(error.value())));
    std::vector<unsigned char> bytes(size);
    std::ifstream in(source, std::ios::binary);
    // read() fails when it gets fewer than `size` bytes, so a file that shrank after file_size is
    // reported and not saved cut short.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
      return base::unexpected(fmt::format("Failed to read file: {}", system_error(errno)));
    }
    MQ_TRY_VOID(replace_file(destination, [&bytes](int fd) { return write_bytes(fd, bytes); },
                             "Failed to save image: ", "Failed to save image: "));
    MQ_INFO(kTarget, "[Capture] Recording saved to: {}", destination.string());
    return {};
  }
  // Calling decode_by_extension and not read_capture_image is what refuses frame files: ".lz4" is
  // not among its types.
  MQ_TRY(imaging::Image image, decode_by_extension(source));
  // The writers below hold `image` by reference. That works because replace_file runs them before
  // it returns, while `image` is still alive.
  Writer write;
  if (format == "jpeg" || format == "jpg") {
    // Encoding happens inside the writer, after the temporary file exists, so an encoder error
    // takes the same way out as a write error: the temporary file is removed and the destination
    // is left alone.
    write = [&image](int fd) -> base::Result<void, std::string> {
      MQ_TRY(auto bytes, imaging::encode_jpeg(image.view()));
      return write_bytes(fd, bytes);
    };
  } else if (format == "webp") {
    write = [&image](int fd) -> base::Result<void, std::string> {
      MQ_TRY(auto bytes, imaging::encode_webp_lossless(image.view()));
      return write_bytes(fd, bytes);
    };
  } else {
    write = [&image](int fd) { return imaging::write_png(fd, image.view()); };
  }
  MQ_TRY_VOID(replace_file(destination, write, "Failed to save image: ", "Failed to save image: "));
  MQ_INFO(kTarget, "[Capture] Screenshot saved to: {}", destination.string());
  return {};
}

base::Result<void, std::string> save_bytes(std::span<const unsigned char> bytes,
                                           const std::filesystem::path& destination) {
  return replace_file(destination, [bytes](int fd) { return write_bytes(fd, bytes); }, "Failed to create file: ",
                      "Failed to write file: ");
}

base::Result<std::filesystem::path, std::string> save_temporary_png(std::span<const unsigned char> bytes,
                                                                    const std::filesystem::path& folder,
                                                                    std::string_view stem, std::uint64_t ms) {
  // Another user's file or symlink may stand at a predictable name in a
  // shared folder: never open what is there, take the next free name.
  constexpr int kAttempts = 100;
  // Attempt 0 uses the plain name and attempts 1 to 99 add a suffix: shot_5.png, shot_5_1.png, up
  // to shot_5_99.png.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string name =
        attempt == 0 ? fmt::format("{}_{}.png", stem, ms) : fmt::format("{}_{}_{}.png", stem, ms, attempt);
    const std::filesystem::path path = folder / name;
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      // Only a taken name is worth another try; an error such as a missing folder would come back
      // for each name.
      if (errno == EEXIST) continue;
      return base::unexpected(fmt::format("Failed to create temp file: {}", system_error(errno)));
    }
    // If write_all fails, close is skipped by the short circuit and UniqueFd closes the descriptor
    // at the end of the scope. errno is saved first because unlink may overwrite it.
    if (!platform::posix::write_all(fd.get(), bytes) || ::close(fd.release()) != 0) {
      const int code = errno;
      ::unlink(path.c_str());
      return base::unexpected(fmt::format("Failed to write temp file: {}", system_error(code)));
    }
    return path;
  }
  return base::unexpected(
      fmt::format("Failed to create temp file: {} names for {}_{} are all taken", kAttempts, stem, ms));
}

base::Result<void, std::string> copy_image_to_clipboard(std::span<const unsigned char> bytes,
                                                        platform::Clipboard& clipboard) {
  std::shared_ptr<const platform::RgbaImage> picture;
  // The decoded image and its RGBA copy are in memory together, so a large picture can run out of
  // memory in either step. The catch turns that into an ordinary error, and the clipboard has not
  // been touched by then.
  try {
    auto image = imaging::decode_image(bytes);
    if (!image) return base::unexpected(fmt::format("Failed to decode image: {}", image.error()));
    picture = std::make_shared<const platform::RgbaImage>(to_rgba(*image));
  } catch (const std::bad_alloc&) {
    return base::unexpected(std::string("Failed to decode image: not enough memory for its pixels"));
  }
  if (auto set = clipboard.set_image(picture, platform::HistoryHint::Record); !set) {
    return base::unexpected(fmt::format("Failed to copy to clipboard: {}", set.error()));
  }
  MQ_INFO(kTarget, "[Capture] Screenshot copied to clipboard ({}x{})", picture->width(), picture->height());
  return {};
}

}  // namespace mq::capture
