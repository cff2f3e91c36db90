// The frame files: the writer's layout, reading back, and readers that
// refuse damaged or foreign files without reading past their bytes or
// allocating what a header claims. The byte tables run on vectors of exactly
// the file's size, so AddressSanitizer sees any read beyond.
#include "capture/frame_file.hpp"

#include <gtest/gtest.h>
#include <lz4.h>

#include <fstream>
#include <iterator>

#include "vellum/temp_dir.hpp"

namespace mq::capture {
namespace {

using platform::RgbaImage;
using Bytes = std::vector<std::uint8_t>;

RgbaImage gradient(std::uint32_t width, std::uint32_t height) {
  RgbaImage image = RgbaImage::uninitialized(width, height);
  // The low byte of i * 7 / 5 runs 0, 1, 2, 4, 5, 7 and so on, so neighbouring bytes differ and a
  // shifted or swapped byte shows up in a comparison.
  for (std::uint64_t i = 0; i < image.byte_size(); ++i) image.data()[i] = static_cast<std::uint8_t>(i * 7 / 5);
  return image;
}

void append_u32(Bytes& out, std::uint32_t v) {
  // The lowest byte goes first: 1628 = 0x065C is stored as 5C 06 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An LZ4 frame file: the header as given, then `pixels` compressed.
Bytes lz4_file(std::uint32_t width, std::uint32_t height, std::uint32_t length, const Bytes& pixels) {
  // Width, height and length are written as given and never checked against `pixels`, which lets a
  // test build a header that disagrees with its block.
  Bytes out;
  append_u32(out, width);
  append_u32(out, height);
  append_u32(out, length);
  // LZ4_compressBound gives the worst-case size, so compression cannot run out of room here. Only
  // the first n bytes are real output and go into the file.
  std::vector<char> block(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(pixels.size()))));
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(pixels.data()), block.data(),
                                     static_cast<int>(pixels.size()), static_cast<int>(block.size()));
  out.insert(out.end(), block.begin(), block.begin() + n);
  return out;
}

Bytes read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_all(const std::filesystem::path& path, const Bytes& bytes) {
  // Opening for output truncates, so a shorter file leaves nothing of a longer one. The temporary
  // stream closes at the end of the statement, which puts the bytes on disk before the next read.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

TEST(FrameFileTest, WritesTheHeaderAndOneBlockAndReadsItBack) {
  vellum::testing::TempDir dir;
  const auto path = dir.path() / "capture_1.lz4";
  const RgbaImage image = gradient(37, 11);
  ASSERT_TRUE(write_capture_file(image, path));
  const Bytes file = read_all(path);
  ASSERT_GT(file.size(), 12u);
  // The length field is 37 * 11 * 4 = 1628 bytes, stored low byte first.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 12), (Bytes{37, 0, 0, 0, 11, 0, 0, 0, 0x5C, 0x06, 0, 0}));
  // Bytes 8 onwards are the size-prefixed block any LZ4 library reads.
  Bytes pixels(image.byte_size());
  // Decoding with the LZ4 library directly, rather than with read_lz4_frame, keeps a mistake
  // shared by writer and reader from cancelling out.
  ASSERT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(file.data() + 12), reinterpret_cast<char*>(pixels.data()),
                                static_cast<int>(file.size() - 12), static_cast<int>(pixels.size())),
            static_cast<int>(pixels.size()));
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), image.data()));

  const auto back = read_lz4_frame(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width(), 37u);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), back->data()));

  // Written again, the file is replaced.
  ASSERT_TRUE(write_capture_file(gradient(2, 2), path));
  // The file now holds the small frame, not the 37 x 11 one.
  EXPECT_EQ(read_lz4_frame(path)->width(), 2u);
}

TEST(FrameFileTest, AnEmptyFrameIsAHeaderAndAnEmptyBlock) {
  vellum::testing::TempDir dir;
  const auto path = dir.path() / "region_0.lz4";
  ASSERT_TRUE(write_capture_file(RgbaImage(), path));
  // Twelve zero bytes are the header. The thirteenth is the LZ4 block of empty input: one token
  // announcing no literals.
  EXPECT_EQ(read_all(path), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const auto back = read_lz4_frame(path);
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(back->byte_size(), 0u);
}

TEST(FrameFileTest, DecodingRefusesWhatDoesNotHoldTogether) {
  const Bytes pixels(16 * 4, 0xAB);  // 4 x 4, one colour: a block of a few bytes
  // 4 * 4 * 4 = 64, so header, length and block agree. The broken variants depart from this file.
  const Bytes good = lz4_file(4, 4, 64, pixels);
  Bytes truncated = good;
  truncated.pop_back();
  // Two kinds of refusal: this prefix is for a header or block that cannot be decoded, and the
  // other text is for a block that decodes but holds too few bytes for width * height * 4.
  const std::string lz4 = "Failed to decompress LZ4: ";
  const std::string too_few = "Failed to create image from LZ4 data";
  struct Case {
    std::string name;
    Bytes file;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"empty", {}, lz4 + "0 bytes cannot hold the 12-byte header"},
      {"5 bytes", Bytes(5, 1), lz4 + "5 bytes cannot hold the 12-byte header"},
      {"8 bytes", Bytes(8, 1), lz4 + "8 bytes cannot hold the 12-byte header"},
      {"11 bytes", Bytes(11, 1), lz4 + "11 bytes cannot hold the 12-byte header"},
      // A damaged length: refused before anything is allocated.
      {"4 GiB before 20 bytes", [] {
         Bytes f = {1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
         // 32 bytes less the 12-byte header leave a block of 20. LZ4 expands a block at most about
         // 255 times, so it could yield some 5 kB, far below the claimed 4294967295.
         f.resize(32, 0);
         return f;
       }(),
       lz4 + "a block of 20 bytes cannot hold 4294967295 bytes"},
      // 65536 x 65536 x 4 overflows 32 bits; the block holds far fewer.
      {"65536 x 65536", lz4_file(65536, 65536, 64, pixels), too_few},
      {"truncated block", truncated, lz4 + "the block is malformed or decodes to more than 64 bytes"},
      {"more than the length", lz4_file(4, 4, 63, pixels), lz4 + "the block is malformed or decodes to more than 63 bytes"},
      {"one byte short", lz4_file(4, 4, 63, Bytes(63, 0xAB)), too_few},
      {"longer than needed", lz4_file(4, 3, 64, pixels), ""},
      {"as written", good, ""},
  };
  // Length 63 appears twice. A block of 64 bytes overruns it and fails to decode, while one of 63
  // decodes but falls a byte short of 4 x 4 pixels. A 4 x 3 image needs only 48 of its 64 bytes,
  // and the surplus is accepted. For 65536 x 65536 the size is 2^34, which would wrap to 0 in 32
  // bits and then seem satisfied by any block.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frame = decode_lz4_frame(c.file);
    if (c.error.empty()) {
      ASSERT_TRUE(frame) << frame.error();
      // The last byte the frame claims is read, so a frame shorter than its stated size is
      // noticed.
      EXPECT_EQ(frame->data()[frame->byte_size() - 1], 0xAB);
    } else {
      ASSERT_FALSE(frame);
      EXPECT_EQ(frame.error(), c.error);
    }
  }
}

TEST(FrameFileTest, RawFramesNeedAllTheirPixels) {
  vellum::testing::TempDir dir;
  const auto path = dir.path() / "bg_1.raw";
  Bytes file;
  // A raw file is width and height, four bytes each, then the pixels: here 3 * 2 * 4 = 24 bytes
  // after an 8-byte header.
  append_u32(file, 3);
  append_u32(file, 2);
  for (int i = 0; i < 24; ++i) file.push_back(static_cast<std::uint8_t>(i));

  write_all(path, file);
  auto frame = read_raw_frame(path);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->height(), 2u);
  EXPECT_EQ(frame->data()[23], 23);

  file.push_back(99);  // bytes after the pixels are ignored
  write_all(path, file);
  EXPECT_TRUE(read_raw_frame(path));

  // Damaged contents are reported as Content and a file that cannot be read as Read, so callers
  // can tell the two apart.
  const FrameReadError too_few{FrameReadError::Kind::Content, "Failed to create image from raw data"};
  // This drops the extra 99 as well as the last pixel byte.
  file.resize(8 + 23);  // one byte short
  write_all(path, file);
  EXPECT_EQ(read_raw_frame(path).error(), too_few);
  write_all(path, Bytes(7, 0));
  EXPECT_EQ(read_raw_frame(path).error(), too_few);
  // The claimed size is again 2^34 bytes, so the check has to be made in more than 32 bits.
  write_all(path, Bytes{0, 0, 1, 0, 0, 0, 1, 0});  // 65536 x 65536 claimed, nothing there
  EXPECT_EQ(read_raw_frame(path).error(), too_few);
}

TEST(FrameFileTest, FileErrorsAreTheSystemsText) {
  vellum::testing::TempDir dir;
  // The text is the system's message alone, without the path. Adding context is left to the
  // caller.
  const FrameReadError missing{FrameReadError::Kind::Read, "No such file or directory"};
  EXPECT_EQ(read_raw_frame(dir.path() / "none.raw").error(), missing);
  EXPECT_EQ(read_lz4_frame(dir.path() / "none.lz4").error(), missing);
  // The parent folder does not exist, and the writer reports that instead of creating it.
  EXPECT_EQ(write_capture_file(gradient(1, 1), dir.path() / "no" / "folder.lz4").error(),
            "Failed to write LZ4: No such file or directory");
}

}  // namespace
}  // namespace mq::capture
