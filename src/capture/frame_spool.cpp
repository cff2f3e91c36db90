/*
 * Keeps a recording's frames as LZ4 blocks laid end to end in one nameless file, with an in-memory
 * index to find them again. A frame goes through pack, which needs no spool, then append, which
 * places the block at the current end and records its offset, length and size. Reading looks up
 * the entry, fetches the block by position and decodes it. The end offset and the index move only
 * after a block is fully written, so they describe complete blocks only.
 */
#include "capture/frame_spool.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <lz4.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mq::capture {
namespace {

// Reads errno, so it has to be called straight after the failing call.
std::string system_error(const char* what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

}  // namespace

base::Result<FrameSpool, std::string> FrameSpool::create(const std::filesystem::path& folder, Limits limits) {
  platform::posix::UniqueFd file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  // These are the errors a file system or kernel without O_TMPFILE can give. Others, such as a
  // missing folder, are reported as they are, without trying the named file.
  if (file.get() < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = (folder / ".frames-XXXXXX").string();
    file = platform::posix::UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
    // The open descriptor keeps the data alive without a name; the space is given back when it is
    // closed.
    if (file.get() >= 0) ::unlink(name.c_str());
  }
  if (file.get() < 0) return base::unexpected(system_error("cannot create the frame spool"));
  return FrameSpool(std::move(file), limits);
}

FrameSpool::Packed FrameSpool::pack(const platform::RgbaImage& frame) {
  Packed packed{frame.width(), frame.height(), {}};
  const std::uint64_t size = frame.byte_size();
  if (size == 0 || size > LZ4_MAX_INPUT_SIZE) return packed;  // append refuses an empty block
  // The size check above keeps the ints valid. The block starts at its worst-case length and is
  // cut to the real one after compression; a compressor failure gives 0 and so an empty block.
  packed.block.resize(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(size))));
  const int length = LZ4_compress_default(reinterpret_cast<const char*>(frame.data()), packed.block.data(),
                                          static_cast<int>(size), static_cast<int>(packed.block.size()));
  packed.block.resize(static_cast<std::size_t>(std::max(length, 0)));
  return packed;
}

base::Result<bool, std::string> FrameSpool::append(const Packed& frame) {
  if (frame.block.empty()) {
    return base::unexpected(fmt::format("a {}x{} frame cannot be stored", frame.width, frame.height));
  }
  // Both limits are tested before anything is written. A block that ends exactly at the byte limit
  // is still taken.
  if (index_.size() >= limits_.frames || end_ + frame.block.size() > limits_.bytes) return false;
  std::size_t done = 0;
  while (done < frame.block.size()) {
    const ssize_t n = ::pwrite(file_.get(), frame.block.data() + done, frame.block.size() - done,
                               static_cast<off_t>(end_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return base::unexpected(system_error("cannot store the frame"));
    done += static_cast<std::size_t>(n);
  }
  // Recorded last: after a failed write the end has not moved, and the next append overwrites the
  // partial block. With the end at 1000, a block of 300 bytes gets offset 1000 and the end becomes
  // 1300.
  index_.push_back({end_, static_cast<std::uint32_t>(frame.block.size()), frame.width, frame.height});
  end_ += frame.block.size();
  return true;
}

base::Result<platform::RgbaImage, std::string> FrameSpool::read(std::size_t index) const {
  // at() throws std::out_of_range for an index past the end, unlike frame_size, which does not
  // check.
  const Entry& entry = index_.at(index);
  std::vector<char> block(entry.length);
  std::size_t done = 0;
  while (done < block.size()) {
    const ssize_t n =
        ::pread(file_.get(), block.data() + done, block.size() - done, static_cast<off_t>(entry.offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::unexpected(system_error("cannot read the frame"));
    if (n == 0) return base::unexpected(std::string("the frame spool ends early"));
    done += static_cast<std::size_t>(n);
  }
  platform::RgbaImage frame = platform::RgbaImage::uninitialized(entry.width, entry.height);
  const int decoded = LZ4_decompress_safe(block.data(), reinterpret_cast<char*>(frame.data()),
                                          static_cast<int>(block.size()), static_cast<int>(frame.byte_size()));
  // The length must match exactly, because the frame was created uninitialised and a shorter
  // result would leave unset pixels in it.
  if (decoded < 0 || static_cast<std::uint64_t>(decoded) != frame.byte_size()) {
    return base::unexpected(fmt::format("frame {} does not decode to {}x{} pixels", index, entry.width, entry.height));
  }
  return frame;
}

}  // namespace mq::capture
