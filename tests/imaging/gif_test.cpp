/*
 * Writes GIF files through GifWriter and checks them twice: raw bytes for the parts with a fixed
 * place, then giflib for frames, delays and colours. The writer is used in the order open,
 * loop_forever, write_frame for each picture, finish. Failures are provoked with a full device and
 * with sizes that don't fit.
 */
#include "imaging/gif.hpp"

#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "vellum/temp_dir.hpp"

namespace mq::imaging {
namespace {

using platform::posix::UniqueFd;

// Green equals the entry's index, so up to 256 entries stay distinct even where red wraps. The
// shift changes both palette and indices, so a mix-up between frames shows. `colours` must not be
// 0 when there are pixels, as it is the divisor.
IndexedImage frame(std::uint32_t width, std::uint32_t height, std::size_t colours, std::uint8_t shift) {
  IndexedImage f{width, height, {}, {}};
  for (std::size_t i = 0; i < colours; ++i) {
    f.palette.push_back({static_cast<std::uint8_t>(i * 3 + shift), static_cast<std::uint8_t>(i), 200});
  }
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) f.indices.push_back((i + shift) % colours);
  return f;
}

// A file that can't be opened gives an empty vector, which the caller's size check catches.
std::vector<unsigned char> read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(GifWriterTest, WritesALoopingGif89aWithLocalTablesAndDelays) {
  vellum::testing::TempDir dir;
  const auto path = dir.path() / "out.gif";
  // The colour counts 3, 256 and 1 cover a table that needs rounding up, a full one and the
  // smallest.
  const IndexedImage frames[] = {frame(5, 3, 3, 0), frame(5, 3, 256, 1), frame(5, 3, 1, 2)};
  {
    auto writer = GifWriter::open(UniqueFd(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 5, 3);
    ASSERT_TRUE(writer) << writer.error();
    // Has to come before the first frame, because the extension is expected directly after the
    // screen descriptor.
    ASSERT_TRUE(writer->loop_forever());
    for (const IndexedImage& f : frames) ASSERT_TRUE(writer->write_frame(f, 14));
    const auto finished = writer->finish();
    ASSERT_TRUE(finished) << finished.error();
  }

  const std::vector<unsigned char> bytes = read_all(path);
  ASSERT_GT(bytes.size(), 13U);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
  // The signature takes 6 bytes and the screen descriptor 7, so byte 10 holds the flags, whose top
  // bit announces a global table, and byte 13 is the first one after them.
  EXPECT_EQ(bytes[10] & 0x80, 0) << "no global colour table";
  const unsigned char netscape[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E',
                                    '2',  '.',  '0',  0x03, 0x01, 0x00, 0x00, 0x00};
  EXPECT_TRUE(std::equal(std::begin(netscape), std::end(netscape), bytes.begin() + 13))
      << "the looping extension follows the screen descriptor";
  // The trailer byte that ends a GIF; it shows that finish completed the file.
  EXPECT_EQ(bytes.back(), 0x3B);

  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->SWidth, 5);
  EXPECT_EQ(gif->SHeight, 3);
  EXPECT_EQ(gif->SColorMap, nullptr);
  ASSERT_EQ(gif->ImageCount, 3);
  // GIF tables hold a power of two entries, at least 2: 3 colours become 4, 256 stay, and 1
  // becomes 2.
  const int table_sizes[] = {4, 256, 2};
  for (int i = 0; i < 3; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock control;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, 14);
    EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
    EXPECT_EQ(image.ImageDesc.Left, 0);
    EXPECT_EQ(image.ImageDesc.Top, 0);
    ASSERT_NE(image.ImageDesc.ColorMap, nullptr);
    EXPECT_EQ(image.ImageDesc.ColorMap->ColorCount, table_sizes[i]);
    // Compares the colours the indices lead to, not the indices themselves, so the writer would be
    // free to reorder a table.
    for (std::size_t p = 0; p < frames[i].indices.size(); ++p) {
      const GifColorType c = image.ImageDesc.ColorMap->Colors[image.RasterBits[p]];
      const auto& expected = frames[i].palette[frames[i].indices[p]];
      ASSERT_EQ((std::array<std::uint8_t, 3>{c.Red, c.Green, c.Blue}), expected) << "frame " << i << " pixel " << p;
    }
  }
  DGifCloseFile(gif, &error);
}

TEST(GifWriterTest, FailuresAreTheirReasonAndEndTheWriter) {
  // A full disk: the frame's bytes overflow the buffer, so the write fails there or at the finish.
  auto writer = GifWriter::open(UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC)), 600, 400);
  ASSERT_TRUE(writer);
  // Buffered bytes may let write_frame succeed on a full device; then finish, which has to flush
  // them, must report the error.
  base::Result<void, std::string> result = writer->write_frame(frame(600, 400, 256, 3), 10);
  if (result) result = writer->finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::strerror(ENOSPC));
  // This frame fits the screen, so it is refused only because the writer has already failed.
  EXPECT_FALSE(writer->write_frame(frame(600, 400, 2, 0), 10));

  // This device accepts every write, so the errors below can only come from the size checks.
  auto small = GifWriter::open(UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC)), 4, 4);
  ASSERT_TRUE(small);
  const auto wrong = small->write_frame(frame(5, 4, 2, 0), 10);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "a 5x4 frame with 2 colours does not fit the 4x4 screen");
  EXPECT_FALSE(GifWriter::open(UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC)), 0, 4));
}

}  // namespace
}  // namespace mq::imaging
