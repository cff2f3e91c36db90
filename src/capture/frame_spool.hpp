// The frames of a recording kept on disk while it runs: each frame one LZ4
// block in an unnamed temporary file in a given folder (O_TMPFILE; where the
// file system lacks it, a named file unlinked at once), indexed in memory.
// Nothing is left behind by a crash, and memory stays flat however long the
// recording: a frame costs its index entry only.
//
// - `pack` compresses a frame without touching the spool, so a recording
//   thread can do it outside its lock; `append` writes the block at the end.
// - The spool holds at most `Limits::frames` frames and
//   `Limits::bytes` compressed bytes; an append past either is refused
//   (false) and the spool is unchanged.
// - `read` decodes one frame; it checks the block against the index.
//
// Errors are the system's text (writes, reads) or the decoder's.
//
// Thread-safety: `read`, `size`, `frame_size` may run on several threads at
// once (positioned reads); `append` needs the caller's exclusion from every
// other call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/posix/unique_fd.hpp"
#include "platform/screen.hpp"

namespace mq::capture {

class FrameSpool {
 public:
  struct Limits {
    std::size_t frames = 3000;
    std::uint64_t bytes = std::uint64_t{2} << 30;
  };
  struct Packed {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<char> block;
  };
  struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };

  static base::Result<FrameSpool, std::string> create(const std::filesystem::path& folder, Limits limits);

  static Packed pack(const platform::RgbaImage& frame);
  // True when stored, false when the limits refuse it.
  base::Result<bool, std::string> append(const Packed& frame);

  std::size_t size() const { return index_.size(); }
  std::uint64_t stored_bytes() const { return end_; }
  Size frame_size(std::size_t index) const { return {index_[index].width, index_[index].height}; }
  base::Result<platform::RgbaImage, std::string> read(std::size_t index) const;

 private:
  struct Entry {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;  // of the block
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };

  FrameSpool(platform::posix::UniqueFd file, Limits limits) : file_(std::move(file)), limits_(limits) {}

  platform::posix::UniqueFd file_;
  Limits limits_;
  std::vector<Entry> index_;
  std::uint64_t end_ = 0;
};

}  // namespace mq::capture
