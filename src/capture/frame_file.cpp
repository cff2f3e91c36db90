/*
 * Turns RGBA8 frames into LZ4 and raw capture files and back, returning file and format failures
 * as values that carry their text. Writing builds a small header, sends header and pixel data to
 * the file and then checks the close. Reading opens the file, notes its size, fetches the bytes
 * with positioned reads and compares the header with what is there before it hands out a frame.
 * Both readers sort failures into Read, where errno holds the reason, and Content, where the bytes
 * do not fit together; the LZ4 reader leaves that second judgement to the in-memory decoder.
 */
#include "capture/frame_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <lz4.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/posix/unique_fd.hpp"

namespace mq::capture {
namespace {

using platform::RgbaImage;
using platform::posix::UniqueFd;

constexpr std::size_t kHeader = 12;  // of an LZ4 frame file; a raw one has 8
constexpr std::uint64_t kLz4Expansion = 255;

// Stores the low byte first whatever the host's byte order: 1920 (0x780) becomes 80 07 00 00.
// Needs four writable bytes at `at`, with no alignment.
void put_u32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_u32(const std::uint8_t* at) {
  // Each byte is widened to 32 unsigned bits before its shift; a byte promoted to int would
  // overflow the sign bit at `<< 24` from 128 upwards.
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

base::Unexpected<std::string> lz4_failure(std::string_view why) {
  return base::unexpected(fmt::format("Failed to decompress LZ4: {}", why));
}

base::Unexpected<FrameReadError> read_failure(int error) {
  return base::unexpected(FrameReadError{FrameReadError::Kind::Read, std::strerror(error)});
}

base::Unexpected<FrameReadError> content_failure(std::string text) {
  return base::unexpected(FrameReadError{FrameReadError::Kind::Content, std::move(text)});
}

// Reads exactly `size` bytes at `offset`; false with errno set, or with
// errno 0 when the file ended first.
bool read_exactly(int fd, std::uint8_t* into, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, into, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // pread does not set errno at the end of a file, so a value left by an earlier call could
      // pass for a system error. The 0 is what lets callers choose between Read and Content.
      if (n == 0) errno = 0;
      return false;
    }
    into += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// The size is the one seen at opening; a file that shrinks afterwards shows up as an early end in
// read_exactly.
struct OpenFile {
  UniqueFd fd;
  std::uint64_t size;
};

base::Result<OpenFile, FrameReadError> open_for_reading(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return read_failure(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return read_failure(errno);
  return OpenFile{std::move(fd), static_cast<std::uint64_t>(info.st_size)};
}

}  // namespace

std::string lz4_image_error() { return "Failed to create image from LZ4 data"; }

base::Result<void, std::string> write_capture_file(const RgbaImage& image, const std::filesystem::path& path) {
  const std::uint64_t size = image.byte_size();
  // LZ4 takes no larger input in one block. Within the limit the size also fits LZ4's int and the
  // header's 32-bit length, so the casts below lose nothing.
  if (size > LZ4_MAX_INPUT_SIZE) {
    return base::unexpected(fmt::format("Failed to write LZ4: {} x {} pixels are too many for one LZ4 block",
                                        image.width(), image.height()));
  }
  const int source_size = static_cast<int>(size);
  const int bound = LZ4_compressBound(source_size);
  // Sized for the worst case, so pixels that do not compress still fit. It is left uninitialised
  // because only the header and the `compressed` bytes after it reach the file.
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kHeader + static_cast<std::size_t>(bound));
  put_u32(buffer.get(), image.width());
  put_u32(buffer.get() + 4, image.height());
  put_u32(buffer.get() + 8, static_cast<std::uint32_t>(size));
  const int compressed = LZ4_compress_default(reinterpret_cast<const char*>(image.data()),
                                              reinterpret_cast<char*>(buffer.get() + kHeader), source_size, bound);
  if (compressed <= 0) return base::unexpected(std::string("Failed to write LZ4: the compressor refused the pixels"));

  // Opened only once the block is complete: a refused compression leaves an existing file at this
  // path untouched.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  const auto failure = [] { return base::unexpected(fmt::format("Failed to write LZ4: {}", std::strerror(errno))); };
  if (fd.get() < 0) return failure();
  if (!platform::posix::write_all(fd.get(), {buffer.get(), kHeader + static_cast<std::size_t>(compressed)})) {
    return failure();
  }
  // Some file systems report a failed write only at the close. release gives the descriptor up
  // first, so UniqueFd does not close it a second time.
  if (::close(fd.release()) != 0) return failure();
  return {};
}

base::Result<void, std::string> write_raw_frame(const RgbaImage& image, const std::filesystem::path& path) {
  std::uint8_t header[8];
  put_u32(header, image.width());
  put_u32(header + 4, image.height());
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return base::unexpected(std::string(std::strerror(errno)));
  // Header and pixels in one gathered write, without copying the pixels.
  iovec parts[2] = {{header, sizeof header}, {const_cast<std::uint8_t*>(image.data()), image.bytes().size()}};
  int first = 0;
  // writev may take only part of the data, so the loop goes on from wherever the last call
  // stopped.
  while (first < 2) {
    const ssize_t written = ::writev(fd.get(), parts + first, 2 - first);
    if (written < 0) {
      if (errno == EINTR) continue;
      return base::unexpected(std::string(std::strerror(errno)));
    }
    // With 8 header bytes and 100 pixel bytes, a write of 50 uses up the header, leaves 42, and
    // the next call starts 42 bytes into the pixels with 58 to go. An empty picture ends here too,
    // as its part of length 0 counts as written.
    auto left = static_cast<std::size_t>(written);
    while (first < 2 && left >= parts[first].iov_len) left -= parts[first++].iov_len;
    if (first < 2) {
      parts[first].iov_base = static_cast<std::uint8_t*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  if (::close(fd.release()) != 0) return base::unexpected(std::string(std::strerror(errno)));
  return {};
}

base::Result<RgbaImage, std::string> decode_lz4_frame(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeader) {
    return lz4_failure(fmt::format("{} bytes cannot hold the 12-byte header", bytes.size()));
  }
  const std::uint32_t width = get_u32(bytes.data());
  const std::uint32_t height = get_u32(bytes.data() + 4);
  const std::uint32_t length = get_u32(bytes.data() + 8);
  const std::span<const std::uint8_t> block = bytes.subspan(kHeader);
  // Computed in 64 bits, so the product cannot wrap. A block of 10 bytes may state at most 255 x
  // 10 + 64 = 2614 bytes; 2615 is refused before the buffer is allocated.
  if (length > kLz4Expansion * block.size() + 64) {
    return lz4_failure(fmt::format("a block of {} bytes cannot hold {} bytes", block.size(), length));
  }
  // The decoder takes both sizes as int; a larger value would turn negative in the casts below.
  if (block.size() > INT_MAX || length > INT_MAX) {
    return lz4_failure(fmt::format("a block of {} bytes for {} bytes is beyond the decoder", block.size(), length));
  }
  auto pixels = std::make_unique_for_overwrite<std::uint8_t[]>(length);
  const int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()),
                                          reinterpret_cast<char*>(pixels.get()), static_cast<int>(block.size()),
                                          static_cast<int>(length));
  if (decoded < 0) {
    return lz4_failure(fmt::format("the block is malformed or decodes to more than {} bytes", length));
  }
  // Goes by the bytes the block really gave, not by the stated length: a block may decode to less
  // than the room offered, and the rest of the buffer would be unset memory.
  if (static_cast<std::uint64_t>(decoded) < std::uint64_t{width} * height * 4) {
    return base::unexpected(lz4_image_error());
  }
  return RgbaImage(width, height, std::move(pixels));
}

base::Result<RgbaImage, FrameReadError> read_lz4_frame(const std::filesystem::path& path) {
  MQ_TRY(OpenFile file, open_for_reading(path));
  // No frame of ours is larger: a bigger file is not one, and is not read.
  if (file.size > kHeader + static_cast<std::uint64_t>(LZ4_compressBound(LZ4_MAX_INPUT_SIZE))) {
    // lz4_failure is used only for its wording, so this text starts like the decoder's own; the
    // string is then rewrapped as a Content error.
    return content_failure(std::string(lz4_failure(fmt::format("{} bytes are too many for a frame file", file.size)).error()));
  }
  auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(file.size));
  if (!read_exactly(file.fd.get(), bytes.get(), static_cast<std::size_t>(file.size), 0)) {
    // A file that shrank while it was read is cut short: its contents fail.
    if (errno != 0) return read_failure(errno);
    return content_failure(std::string(lz4_failure("the file ended while it was read").error()));
  }
  auto frame = decode_lz4_frame({bytes.get(), static_cast<std::size_t>(file.size)});
  if (!frame) return content_failure(std::move(frame).error());
  return std::move(frame).value();
}

base::Result<RgbaImage, FrameReadError> read_raw_frame(const std::filesystem::path& path) {
  const auto too_few = [] { return content_failure("Failed to create image from raw data"); };
  MQ_TRY(OpenFile file, open_for_reading(path));
  std::uint8_t header[8];
  // Must come before the subtraction below, which is unsigned and would wrap for a file shorter
  // than the header.
  if (file.size < sizeof header) return too_few();
  if (!read_exactly(file.fd.get(), header, sizeof header, 0)) return errno != 0 ? read_failure(errno) : too_few();
  const std::uint32_t width = get_u32(header);
  const std::uint32_t height = get_u32(header + 4);
  const std::uint64_t needed = std::uint64_t{width} * height * 4;
  // A 2 x 2 frame needs 16 bytes after the header, so a file of 24 bytes or more passes and one of
  // 23 does not.
  if (file.size - sizeof header < needed) return too_few();
  RgbaImage frame = RgbaImage::uninitialized(width, height);
  if (!read_exactly(file.fd.get(), frame.data(), static_cast<std::size_t>(needed), sizeof header)) {
    return errno != 0 ? read_failure(errno) : too_few();
  }
  return frame;
}

}  // namespace mq::capture
