/*
 * Picks a GdkPixbuf loader by type, feeds it the encoded bytes and copies the result into an
 * Image. decode_image hands its bytes over in one write; decode_image_file reads the file in
 * pieces. Both go through Loader, whose calls must come in the order open, write, finish. Errors
 * wait in the Loader while it is fed: on_size_prepared notes an oversized image, write notes the
 * first failure, and finish decides which to report.
 */
#include "imaging/decode.hpp"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "platform/posix/unique_fd.hpp"
#include "vellum/error.hpp"

namespace mq::imaging {
namespace {

// GdkPixbuf's name of the loader for each type we read.
struct Type {
  const char* loader;
};

bool starts_with(std::span<const unsigned char> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// The `sv` suffix keeps the full length of signatures that contain zero bytes: read as a C string,
// "\0\0\1\0" would be empty and match any input.
std::optional<Type> type_of_bytes(std::span<const unsigned char> b) {
  using namespace std::string_view_literals;
  if (starts_with(b, "\x89PNG\r\n\x1a\n"sv)) return Type{"png"};
  if (starts_with(b, "\xff\xd8\xff"sv)) return Type{"jpeg"};
  if (starts_with(b, "GIF87a"sv) || starts_with(b, "GIF89a"sv)) return Type{"gif"};
  if (starts_with(b, "BM"sv)) return Type{"bmp"};
  if (starts_with(b, "\0\0\1\0"sv) || starts_with(b, "\0\0\2\0"sv)) return Type{"ico"};  // icon, cursor
  if (starts_with(b, "II*\0"sv) || starts_with(b, "MM\0*"sv)) return Type{"tiff"};
  if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6') return Type{"pnm"};
  // A RIFF file names its content after a four-byte size, so "WEBP" stands at bytes 8 to 11 and 12
  // bytes must be present before the comparison.
  if (b.size() >= 12 && starts_with(b, "RIFF"sv) && std::memcmp(b.data() + 8, "WEBP", 4) == 0) return Type{"webp"};
  return std::nullopt;
}

// "photo.JPG" gives ".JPG", then "jpg", then the jpeg loader. A file named just ".png" has no
// extension by std::filesystem's rules and is refused.
std::optional<Type> type_of_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (ext.empty()) return std::nullopt;
  ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  static constexpr std::array<std::pair<std::string_view, const char*>, 15> kExtensions{{
      {"png", "png"}, {"jpg", "jpeg"}, {"jpeg", "jpeg"}, {"jpe", "jpeg"}, {"gif", "gif"}, {"bmp", "bmp"},
      {"ico", "ico"}, {"cur", "ico"}, {"tif", "tiff"}, {"tiff", "tiff"}, {"pnm", "pnm"}, {"pbm", "pnm"},
      {"pgm", "pnm"}, {"ppm", "pnm"}, {"webp", "webp"},
  }};
  for (const auto& [name, loader] : kExtensions) {
    if (ext == name) return Type{loader};
  }
  return std::nullopt;
}

// One GdkPixbufLoader fed piece by piece, with the size check on its
// size-prepared signal. It stays where it was made: the signal holds its
// address.
class Loader {
 public:
  Loader() = default;
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;
  // GdkPixbuf wants a loader closed before its last reference goes. Paths that leave without
  // finish, such as a failed read, are closed here, where the error has nobody to go to.
  ~Loader() {
    if (loader_ == nullptr) return;
    if (!closed_) gdk_pixbuf_loader_close(loader_, nullptr);
    g_object_unref(loader_);
  }

  base::Result<void, std::string> open(Type type) {
    GError* error = nullptr;
    loader_ = gdk_pixbuf_loader_new_with_type(type.loader, &error);
    if (loader_ == nullptr) return base::unexpected(take_message(error, "no decoder for this image type"));
    g_signal_connect(loader_, "size-prepared", G_CALLBACK(on_size_prepared), &size_);
    return {};
  }

  // Feeds one piece; false once the loader has failed (see finish).
  bool write(std::span<const unsigned char> piece) {
    if (failure_) return false;
    GError* error = nullptr;
    if (gdk_pixbuf_loader_write(loader_, piece.data(), piece.size(), &error) != FALSE) return true;
    failure_ = take_message(error, "the image data is corrupt");
    return false;
  }

  // Closing tells the loader that the data has ended, which is when a cut-off image can show. A
  // refusal is reported first, since stopping the loader may bring on errors of its own; then the
  // text saved by write; then the close's own error. An error that is not reported must still be
  // freed.
  base::Result<Image, std::string> finish() {
    GError* error = nullptr;
    closed_ = true;
    const bool closed = gdk_pixbuf_loader_close(loader_, &error) != FALSE;
    if (size_.refused) {
      if (error != nullptr) g_error_free(error);
      return base::unexpected(fmt::format("the image is {} × {} pixels, more than the {} this program decodes",
                                          size_.width, size_.height, kMaxPixels));
    }
    if (failure_) {
      if (error != nullptr) g_error_free(error);
      return base::unexpected(*failure_);
    }
    if (!closed) return base::unexpected(take_message(error, "the image data is corrupt"));
    // The pixbuf belongs to the loader, so its pixels are copied while the Loader is still alive.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader_);
    if (pixbuf == nullptr) return base::unexpected(std::string("the image data is incomplete"));
    return copy_pixels(pixbuf);
  }

 private:
  struct SizeCheck {
    bool refused = false;
    int width = 0;
    int height = 0;
  };

  static void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    // Widened to 64 bits before multiplying, since 100000 × 100000 does not fit an int. The limit
    // itself passes: 16384 × 8192 is exactly 2^27 pixels and is decoded, 16385 × 8192 is refused.
    if (width <= 0 || height <= 0 || std::uint64_t(width) * std::uint64_t(height) <= kMaxPixels) return;
    *static_cast<SizeCheck*>(data) = {true, width, height};
    // A zero size tells the loader to stop before it allocates the pixels.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }

  // Takes over `error`: the text is copied out before the free. The fallback serves when no error
  // was set.
  static std::string take_message(GError* error, const char* fallback) {
    if (error == nullptr) return fallback;
    std::string text = error->message;
    g_error_free(error);
    return text;
  }

  static base::Result<Image, std::string> copy_pixels(GdkPixbuf* pixbuf) {
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
      return base::unexpected(std::string("the decoder gave an unexpected pixel layout"));
    }
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
    if (channels != (alpha ? 4 : 3)) return base::unexpected(std::string("the decoder gave an unexpected pixel layout"));
    Image image = Image::blank(static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf)),
                               static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf)),
                               alpha ? PixelFormat::Rgba8 : PixelFormat::Rgb8);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    // GdkPixbuf may pad its rows: three RGB pixels fill 9 bytes, perhaps in a rowstride of 12.
    // Just image.stride() bytes are taken, as the last row may end without padding.
    for (std::uint32_t y = 0; y < image.height; ++y) {
      std::memcpy(image.pixels.data() + y * image.stride(), src + y * stride, image.stride());
    }
    return image;
  }

  GdkPixbufLoader* loader_ = nullptr;
  SizeCheck size_;
  bool closed_ = false;
  std::optional<std::string> failure_;
};

}  // namespace

base::Result<Image, std::string> decode_image(std::span<const unsigned char> bytes) {
  const auto type = type_of_bytes(bytes);
  if (!type) return base::unexpected(std::string("the data is not an image of a known format"));
  Loader loader;
  if (auto opened = loader.open(*type); !opened) return base::unexpected(std::move(opened).error());
  // The result can be ignored here: the Loader keeps the failure and finish reports it.
  loader.write(bytes);
  return loader.finish();
}

base::Result<Image, std::string> decode_image_file(const std::filesystem::path& path) {
  const auto type = type_of_extension(path);
  if (!type) {
    return base::unexpected(fmt::format("the file name's extension \"{}\" names no image format this program reads",
                                        path.extension().string()));
  }
  // Not blocking: a FIFO under an image's name must not hold the caller until
  // some writer comes.
  platform::posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return base::unexpected(vellum::IoError::from_errno(errno).to_string());
  struct stat st {};
  // Asks about the open descriptor, not the path, so the answer holds for the very file that is
  // read below. The check is needed because opening a folder read-only succeeds.
  if (::fstat(fd.get(), &st) != 0) return base::unexpected(vellum::IoError::from_errno(errno).to_string());
  if (!S_ISREG(st.st_mode)) return base::unexpected(std::string("not a regular file"));
  Loader loader;
  if (auto opened = loader.open(*type); !opened) return base::unexpected(std::move(opened).error());
  std::array<unsigned char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::unexpected(vellum::IoError::from_errno(errno).to_string());
    if (n == 0) break;
    // Once the loader has failed (an oversized header, say) the rest is not read.
    if (!loader.write({buffer.data(), static_cast<std::size_t>(n)})) break;
  }
  return loader.finish();
}

}  // namespace mq::imaging
