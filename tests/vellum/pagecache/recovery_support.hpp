// Hand-built log segments and folder images for the recovery tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fakes/vellum/memory_fs.hpp"
#include "vellum/pagecache/message.hpp"
#include "vellum/fs/parallel_io.hpp"
#include "vellum/serialization.hpp"

namespace vellum::testing {

// One segment's bytes: its header, then messages appended end to end.
class SegmentImage {
 public:
  // The image starts as zeros, so whatever follows the last message reads as blank space unless
  // cap() pads it. segment_size must be at least SEG_HEADER_LEN for the header to fit.
  SegmentImage(uint64_t segment_size, Lsn lsn, Lsn max_stable_lsn) : bytes_(segment_size, 0), lsn_(lsn) {
    const auto header = SegmentHeader::encode(lsn, max_stable_lsn);
    std::copy(header.begin(), header.end(), bytes_.begin());
  }

  // Appends a valid message; returns its Lsn.
  Lsn add(MessageKind kind, PageId pid, std::vector<uint8_t> body = {}) {
    // The segment number is the Lsn divided by the segment size: with 4096-byte segments, an image
    // at Lsn 8192 stamps its messages with 2.
    const MessageHeader header{.kind = kind,
                               .segment_number = static_cast<SegmentNumber>(lsn_ / static_cast<Lsn>(size())),
                               .pid = pid,
                               .len = body.size()};
    std::vector<uint8_t> encoded = header.serialize();
    // The checksum covers the header as well as the body, so it is taken once the header is
    // serialized, then stored little-endian in the first four bytes.
    const uint32_t crc = calculate_message_crc32(encoded, body);
    for (int i = 0; i < 4; ++i) encoded[i] = static_cast<uint8_t>(crc >> (8 * i));
    const Lsn at = lsn_ + static_cast<Lsn>(pos_);
    // The message must fit into what is left of the segment, since these copies never grow bytes_.
    std::copy(encoded.begin(), encoded.end(), bytes_.begin() + static_cast<ptrdiff_t>(pos_));
    std::copy(body.begin(), body.end(), bytes_.begin() + static_cast<ptrdiff_t>(pos_ + encoded.size()));
    pos_ += encoded.size() + body.size();
    return at;
  }
  // A node-sized message of `len` body bytes.
  Lsn add_node(PageId pid, size_t len = 40) { return add(MessageKind::InlineNode, pid, std::vector<uint8_t>(len, 7)); }
  Lsn add_link(PageId pid) { return add(MessageKind::InlineLink, pid, std::vector<uint8_t>(12, 3)); }
  Lsn add_free(PageId pid) { return add(MessageKind::Free, pid); }

  // Closes the segment as a maxed buffer would.
  void cap() {
    // Moving pos_ to the end makes next_lsn() the Lsn of the following segment; nothing more can
    // be added after that.
    pad_segment_end(std::span(bytes_).subspan(pos_), static_cast<SegmentNumber>(lsn_ / static_cast<Lsn>(size())));
    pos_ = size();
  }

  Lsn lsn() const { return lsn_; }
  Lsn next_lsn() const { return lsn_ + static_cast<Lsn>(pos_); }
  uint64_t used() const { return pos_; }
  uint64_t size() const { return bytes_.size(); }
  // Changes made through this reference leave the checksums as they were, which is how tests make
  // damaged headers and messages.
  std::vector<uint8_t>& bytes() { return bytes_; }

  // Writes the whole segment, blank tail included, so it replaces everything the slot held before.
  void write_to(fs::File& file, LogOffset offset) const {
    ASSERT_TRUE(parallel_io::pwrite_all(file, bytes_, offset));
  }

 private:
  std::vector<uint8_t> bytes_;
  Lsn lsn_;
  uint64_t pos_ = SEG_HEADER_LEN;
};

// Every file under `root` with its bytes, to compare a folder before and
// after.
inline std::map<std::string, std::vector<uint8_t>> folder_image(fs::Fs& fs, const std::filesystem::path& root) {
  std::map<std::string, std::vector<uint8_t>> image;
  std::vector<std::filesystem::path> todo{root};
  while (!todo.empty()) {
    const auto dir = todo.back();
    todo.pop_back();
    const auto entries = fs.list_dir(dir).value();
    for (const auto& entry : entries) {
      const auto path = dir / entry.name;
      if (entry.is_dir) {
        todo.push_back(path);
        // A folder gets an entry of its own, with a trailing slash and no bytes, so that creating
        // or removing an empty one also shows in a comparison.
        image[path.string() + "/"] = {};
        continue;
      }
      auto file = fs.open(path, fs::OpenOptions::read_only()).value();
      std::vector<uint8_t> bytes(file->size().value());
      if (!bytes.empty()) {
        EXPECT_TRUE(parallel_io::pread_exact(*file, bytes, 0));
      }
      image[path.string()] = std::move(bytes);
    }
  }
  return image;
}

}  // namespace vellum::testing
