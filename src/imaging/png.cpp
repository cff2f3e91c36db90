/*
 * Feeds rows to libpng and collects what it emits in an `Output`, which either keeps the whole
 * file in memory or passes it on to a descriptor in pieces. The public functions differ in the
 * `Output` and row source they set up; the checks, libpng's setup and its teardown are shared in
 * `encode`, and the calls that write are in `encode_rows`. The same `Output` serves libpng as
 * write target and error target, so the reason for a failure outlives the encoder.
 */
#include "imaging/png.hpp"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include <fmt/format.h>

#include "platform/posix/unique_fd.hpp"
#include "vellum/error.hpp"

namespace mq::imaging {
namespace {

// Where the encoded bytes go: a growing buffer, flushed to `fd` in large
// pieces when there is one.
struct Output {
  std::vector<unsigned char> bytes;
  int fd = -1;
  std::string error;  // the first failure, for the caller

  // Without a descriptor this succeeds and leaves the bytes alone, so they pile up into the
  // finished file. After a write, clear() keeps the capacity for the next piece.
  bool flush() {
    if (fd < 0 || bytes.empty()) return true;
    if (!platform::posix::write_all(fd, bytes)) {
      // errno is read straight after the failed write, before another call can change it.
      error = vellum::IoError::from_errno(errno).to_string();
      return false;
    }
    bytes.clear();
    return true;
  }
};

constexpr std::size_t kFlushAt = 256 * 1024;

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto& out = *static_cast<Output*>(png_get_io_ptr(png));
  out.bytes.insert(out.bytes.end(), data, data + length);
  // Tested after appending, so the buffer can pass 256 KiB by one libpng chunk. When the flush
  // fails, `error` already holds the system's text, and on_error keeps that instead of "write
  // failed".
  if (out.bytes.size() >= kFlushAt && !out.flush()) png_error(png, "write failed");
}

// Deliberately empty: the remaining bytes go out in `encode`. A null callback would make libpng
// fall back to its stdio flush.
void on_flush(png_structp) {}

// libpng requires that an error handler not return, hence the jump to the setjmp in encode_rows.
void on_error(png_structp png, png_const_charp message) {
  auto& out = *static_cast<Output*>(png_get_error_ptr(png));
  if (out.error.empty()) out.error = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// The encoding proper. libpng reports errors by longjmp back into this
// frame, so nothing here or in the callbacks it passes through owns anything
// with a destructor.
bool encode_rows(png_structp png, png_infop info, std::uint32_t width, std::uint32_t height, PixelFormat format,
                 const RowSource& rows) {
  // Returns 0 when first called and 1 when on_error jumps back. The target is valid only while
  // this function runs.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, format == PixelFormat::Rgb8 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y) {
    const unsigned char* row = rows(y);
    if (row == nullptr) png_error(png, "the rows ran out");
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

base::Result<void, std::string> encode(std::uint32_t width, std::uint32_t height, PixelFormat format,
                                       const RowSource& rows, Output& out);

// Rows are found through the view's stride, so padded rows work.
base::Result<void, std::string> encode(const ImageView& image, Output& out) {
  return encode(image.width, image.height, image.format, [&image](std::uint32_t y) { return image.row(y); }, out);
}

base::Result<void, std::string> encode(std::uint32_t width, std::uint32_t height, PixelFormat format,
                                       const RowSource& rows, Output& out) {
  if (width == 0 || height == 0) {
    return base::unexpected(
        fmt::format("cannot encode an image of {} × {} pixels: PNG needs at least one pixel", width, height));
  }
  if (width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX) {
    return base::unexpected(fmt::format("cannot encode an image of {} × {} pixels: PNG allows at most {} per side",
                                        width, height, PNG_UINT_31_MAX));
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, on_error, on_warning);
  if (png == nullptr) return base::unexpected(std::string("cannot set up the PNG encoder"));
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return base::unexpected(std::string("cannot set up the PNG encoder"));
  }
  // No limit on rows: the encoder writes what it is given, however large.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_write_fn(png, &out, on_write, on_flush);
  // Success and failure both come back here, so one destroy call covers the two.
  const bool encoded = encode_rows(png, info, width, height, format, rows);
  png_destroy_write_struct(&png, &info);
  if (!encoded) return base::unexpected(fmt::format("PNG encoding failed: {}", out.error));
  // Sends the tail that stayed below the flush threshold; a no-op when encoding to memory.
  if (!out.flush()) return base::unexpected(fmt::format("PNG encoding failed: {}", out.error));
  return {};
}

}  // namespace

base::Result<std::vector<unsigned char>, std::string> encode_png(const ImageView& image) {
  // `fd` stays -1, so the file gathers in `bytes`. The reserve is a guess, not a limit: 1920 ×
  // 1080 RGBA gives 8294400 / 8 + 1024 = 1037824 bytes.
  Output out;
  // Flat screenshots compress to a small part of their pixels.
  out.bytes.reserve(image.row_bytes() * image.height / 8 + 1024);
  if (auto done = encode(image, out); !done) return base::unexpected(std::move(done).error());
  return std::move(out.bytes);
}

// If encoding fails midway, pieces already flushed stay written to the descriptor.
base::Result<void, std::string> write_png(int fd, const ImageView& image) {
  Output out;
  out.fd = fd;
  return encode(image, out);
}

base::Result<void, std::string> write_png_rows(int fd, std::uint32_t width, std::uint32_t height, PixelFormat format,
                                               const RowSource& rows) {
  Output out;
  out.fd = fd;
  return encode(width, height, format, rows, out);
}

}  // namespace mq::imaging
