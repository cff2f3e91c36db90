// Saving and reading back captures on real files in a private folder.
#include "capture/save.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "base/base64.hpp"
#include "capture/frame_file.hpp"
#include "fakes/fake_clipboard.hpp"
#include "imaging/convert.hpp"
#include "imaging/decode.hpp"
#include "imaging/jpeg.hpp"
#include "imaging/png.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::capture {
namespace {

namespace fs = std::filesystem;

// Reads the whole file through the stream's iterators. A file that can't be opened gives an empty
// vector rather than an error, so a comparison with expected bytes is what notices a missing file.
std::vector<unsigned char> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The stream is a temporary, destroyed at the end of the statement,
// so the bytes are flushed and the file is closed before a caller reads it back.
void put_file(const fs::path& path, std::span<const unsigned char> bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Fills the picture with a repeatable sequence that wraps at 256: byte 8 is 88 + 1 = 89, byte 24
// is 264 + 3 = 267, stored as 11. The second loop then makes the picture opaque, so dropping the
// alpha channel loses nothing.
imaging::Image pattern(std::uint32_t width, std::uint32_t height) {
  imaging::Image image = imaging::Image::blank(width, height, imaging::PixelFormat::Rgba8);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<unsigned char>(i * 11 + i / 7);
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  return image;
}

void put_png(const fs::path& path, const imaging::Image& image) { put_file(path, imaging::encode_png(image.view()).value()); }

// Checks the media type by the prefix, then decodes the rest. The failure text is cut to 40
// characters to keep the base64 out of the log. A wrong prefix doesn't stop here; the decode that
// follows still runs.
imaging::Image data_url_image(const std::string& url, std::string_view prefix) {
  EXPECT_TRUE(url.starts_with(prefix)) << url.substr(0, 40);
  return imaging::decode_image(base::decode_base64(url.substr(prefix.size())).value()).value();
}

// Expects four bytes per pixel, as pattern() makes them, and hands its own copy of the pixels to
// the frame. A failed ASSERT leaves this helper, not the test that called it.
void put_lz4(const fs::path& path, const imaging::Image& image) {
  auto pixels = std::make_unique<std::uint8_t[]>(image.pixels.size());
  std::copy(image.pixels.begin(), image.pixels.end(), pixels.get());
  ASSERT_TRUE(write_capture_file(platform::RgbaImage(image.width, image.height, std::move(pixels)), path));
}

// GoogleTest builds a new fixture for every test, so each starts with its own folder. Tests can
// reuse file names, and one of them counts the folder's entries.
struct SaveTest : ::testing::Test {
  vellum::testing::TempDir dir;
  fs::path at(std::string_view name) const { return dir.path() / name; }
};

TEST_F(SaveTest, UnreadableSourcesFailWithTheirOwnTexts) {
  const unsigned char five[5]{1, 2, 3, 4, 5};
  put_file(at("five.lz4"), five);
  // Two little-endian 32-bit sizes, 10 and 10, with no compressed block behind them. The header
  // can be read here, so the failure moves on to the decompression, unlike with the five bytes
  // above.
  const unsigned char eight[8]{10, 0, 0, 0, 10, 0, 0, 0};
  put_file(at("eight.lz4"), eight);
  // A header promising 10 × 10 pixels (400 bytes) over a block that holds
  // only 396: a 1 × 99 frame with its size rewritten.
  {
    auto pixels = std::make_unique<std::uint8_t[]>(396);
    std::fill_n(pixels.get(), 396, 7);
    ASSERT_TRUE(write_capture_file(platform::RgbaImage(1, 99, std::move(pixels)), at("short.lz4")));
    auto bytes = file_bytes(at("short.lz4"));
    // The low bytes of width and height: 1 becomes 10 and 99 becomes 10. The block still unpacks
    // to its 396 bytes, so it is the comparison with the promised size that fails.
    bytes[0] = 10, bytes[4] = 10;
    put_file(at("short.lz4"), bytes);
  }
  put_file(at("picture.svg"), std::vector<unsigned char>{'<', 's', 'v', 'g', '/', '>'});
  // This file and the .tiff below hold valid PNG bytes, so their refusal comes from the extension
  // and not from the contents.
  put_png(at("frame.raw"), pattern(2, 2));
  put_png(at("picture.tiff"), pattern(2, 2));
  struct Case {
    const char* name;
    const char* error_start;
  };
  for (const Case& c : {Case{"five.lz4", "Failed to create image from LZ4 data"},
                        Case{"eight.lz4", "LZ4 decode failed: "},
                        Case{"short.lz4", "Failed to create image from LZ4 data"},
                        Case{"missing.lz4", "Failed to read file: "},
                        Case{"picture.svg", "Failed to open image: "},
                        Case{"frame.raw", "Failed to open image: "},
                        Case{"picture.tiff", "Failed to open image: "},
                        Case{"missing.png", "Failed to open image: "}}) {
    SCOPED_TRACE(c.name);
    auto read = read_capture_image(at(c.name));
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().starts_with(c.error_start)) << read.error();
    auto thumbnail = read_image_thumbnail(at(c.name), 10);
    ASSERT_FALSE(thumbnail);
    // The thumbnail has to fail with the same text to the last character, including the details
    // after the prefix.
    EXPECT_EQ(thumbnail.error(), read.error());
  }
  // The loop compares beginnings, which would let extra details through; this text has to end
  // here.
  EXPECT_EQ(read_capture_image(at("short.lz4")).error(), "Failed to create image from LZ4 data");
}

TEST(ThumbnailSizeTest, ScalesUpAndDownWithinTheCap) {
  struct Case {
    std::uint32_t width, height, max_size, out_width, out_height;
  };
  // The longer side becomes max_size, at most 4096, and the other follows in proportion, rounded
  // but at least 1. For 100 x 50 at 200 the factor is 2, giving 200 x 100; for 1000 x 1 at 100 the
  // height would be 0.1 and is raised to 1.
  for (const Case& c : {Case{100, 50, 200, 200, 100}, Case{1000, 1, 100, 100, 1}, Case{1, 5000, 100, 1, 100},
                        Case{3, 2, 2, 2, 1} /* 1.33 rounds down */, Case{7, 7, 0, 1, 1},
                        Case{1, 1, 4294967295U, 4096, 4096}, Case{2, 1, 4294967295U, 4096, 2048}}) {
    EXPECT_EQ(thumbnail_size(c.width, c.height, c.max_size), std::make_pair(c.out_width, c.out_height))
        << c.width << "x" << c.height << " at " << c.max_size;
  }
}

TEST_F(SaveTest, ThumbnailsAndPngDataUrlsOfFilesAndFrames) {
  // The upper-case extension must be recognised too, although format names in save_screenshot are
  // matched by case.
  put_png(at("shot.PNG"), pattern(100, 50));
  const imaging::Image thumbnail =
      data_url_image(read_image_thumbnail(at("shot.PNG"), 200).value(), "data:image/jpeg;base64,");
  EXPECT_EQ(thumbnail.width, 200U);
  EXPECT_EQ(thumbnail.height, 100U);
  EXPECT_EQ(thumbnail.format, imaging::PixelFormat::Rgb8);

  const imaging::Image frame = pattern(6, 3);
  put_lz4(at("frame.lz4"), frame);
  // PNG is lossless, so the frame must come back equal in every pixel. The JPEG thumbnail below
  // can be compared by size alone: 6 x 3 at 12 doubles to 12 x 6.
  EXPECT_EQ(data_url_image(read_image_as_png_base64(at("frame.lz4")).value(), "data:image/png;base64,"), frame);
  const imaging::Image wide = data_url_image(read_image_thumbnail(at("frame.lz4"), 12).value(), "data:image/jpeg;base64,");
  EXPECT_EQ(std::make_pair(wide.width, wide.height), std::make_pair(12U, 6U));
}

TEST_F(SaveTest, SaveScreenshotPicksTheFormatByItsExactName) {
  const imaging::Image image = pattern(9, 4);
  put_png(at("source.png"), image);
  struct Case {
    std::optional<std::string> format;
    const char* destination;
    std::vector<unsigned char> signature;
  };
  const std::vector<unsigned char> png{0x89, 'P', 'N', 'G'}, jpeg{0xFF, 0xD8, 0xFF}, webp{'R', 'I', 'F', 'F'};
  // The format argument decides and the destination's extension has no say: "b.png" receives JPEG.
  // A missing name, or one in upper case, falls back to PNG, so "g.jpg" receives PNG.
  for (const Case& c : {Case{"jpeg", "a.out", jpeg}, Case{"jpg", "b.png", jpeg}, Case{"webp", "c.webp", webp},
                        Case{"png", "d.png", png}, Case{std::nullopt, "e", png}, Case{"PNG", "f.png", png},
                        Case{"JPG", "g.jpg", png}}) {
    SCOPED_TRACE(c.destination);
    ASSERT_TRUE(save_screenshot(at("source.png"), at(c.destination), c.format));
    const auto bytes = file_bytes(at(c.destination));
    // Must come before the comparison, which takes its length from the signature and would read
    // past the end of a shorter file.
    ASSERT_GE(bytes.size(), c.signature.size());
    EXPECT_TRUE(std::equal(c.signature.begin(), c.signature.end(), bytes.begin()));
  }
  // Lossless formats keep every pixel (an opaque alpha channel may go).
  const imaging::Image rgb = imaging::to_rgb8(image.view());
  EXPECT_EQ(imaging::to_rgb8(imaging::decode_image(file_bytes(at("c.webp"))).value().view()), rgb);
  // "g.jpg" holds PNG, and decode_image is given bytes without a name, so an exact comparison
  // works here; JPEG's losses would break it.
  EXPECT_EQ(imaging::to_rgb8(imaging::decode_image(file_bytes(at("g.jpg"))).value().view()), rgb);

  put_lz4(at("frame.lz4"), image);
  // read_capture_image accepts .lz4 frames, but save_screenshot does not, and it must give up
  // before a destination file appears.
  auto refused = save_screenshot(at("frame.lz4"), at("h.png"), std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Failed to open image: ")) << refused.error();
  auto no_folder = save_screenshot(at("source.png"), at("missing/i.png"), std::nullopt);
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().starts_with("Failed to save image: ")) << no_folder.error();
  EXPECT_FALSE(fs::exists(at("h.png")));
}

TEST_F(SaveTest, AGifIsSavedAsItsOwnBytesAndNothingElseAsGif) {
  // A header for a 1 x 1 picture and the end mark, with no frame between them. There is nothing to
  // decode and encode again, so equal output shows that the bytes were copied.
  const std::vector<unsigned char> gif{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
  put_file(at("recording.gif"), gif);
  ASSERT_TRUE(save_screenshot(at("recording.gif"), at("out.gif"), "gif"));
  EXPECT_EQ(file_bytes(at("out.gif")), gif);
  put_png(at("source.png"), pattern(2, 2));
  auto refused = save_screenshot(at("source.png"), at("wrong.gif"), "gif");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to save image: only a GIF file is saved as GIF");
  EXPECT_FALSE(fs::exists(at("wrong.gif")));
}

TEST_F(SaveTest, AFailedSaveOverAnExistingFileKeepsItWhole) {
  const std::vector<unsigned char> old(1000, 'o');
  put_file(at("kept.png"), old);
  ::chmod(at("kept.png").c_str(), 0640);
  // A child limited to 100-byte files: the new contents fail half-way.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error that save_bytes can report.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::vector<unsigned char> fresh(5000, 'n');
    auto saved = save_bytes(fresh, at("kept.png"));
    // The exit code carries the verdict to the parent. _exit skips destructors, so the child's
    // copy of the fixture doesn't delete the folder the parent is about to inspect.
    _exit(!saved && saved.error().starts_with("Failed to write file: ") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail as it should";
  EXPECT_EQ(file_bytes(at("kept.png")), old);
  // One entry means that kept.png stands alone, so the failed attempt has removed whatever it
  // wrote beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "a temporary file stayed";

  // Without the limit it is replaced, keeping its permissions.
  const std::vector<unsigned char> fresh(5000, 'n');
  ASSERT_TRUE(save_bytes(fresh, at("kept.png")));
  EXPECT_EQ(file_bytes(at("kept.png")), fresh);
  struct stat st {};
  ASSERT_EQ(::stat(at("kept.png").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions, which must be the
  // 0640 set on the old file.
  EXPECT_EQ(st.st_mode & 07777, 0640U);

  auto no_folder = save_bytes(fresh, at("missing/x.png"));
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().starts_with("Failed to create file: ")) << no_folder.error();
}

TEST_F(SaveTest, TemporaryFilesNeverOpenWhatStandsAtTheirName) {
  // Someone else's symlink at the predictable name, and a file at the next.
  put_file(at("target"), std::vector<unsigned char>{'t'});
  fs::create_symlink(at("target"), at("code_image_42.png"));
  put_file(at("code_image_42_1.png"), std::vector<unsigned char>{'x'});
  const std::vector<unsigned char> bytes{'p', 'n', 'g'};

  // The name without a suffix is taken by the symlink and _1 by a file, so the search ends at _2.
  // Following the symlink would have overwritten "target", which is checked below.
  auto path = save_temporary_png(bytes, dir.path(), "code_image", 42);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, at("code_image_42_2.png"));
  EXPECT_EQ(file_bytes(*path), bytes);
  EXPECT_EQ(file_bytes(at("target")), std::vector<unsigned char>{'t'});
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600U);

  EXPECT_EQ(save_temporary_png(bytes, dir.path(), "screenshot", 7).value(), at("screenshot_7.png"));
  auto no_folder = save_temporary_png(bytes, at("missing"), "screenshot", 7);
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().starts_with("Failed to create temp file: ")) << no_folder.error();
}

// The bytes carry no name: PNG and JPEG are told by their signatures, and a
// picture without alpha reaches the clipboard opaque.
TEST(CopyImageToClipboardTest, DecodesBySignatureIntoOpaqueOrTranslucentRgba) {
  imaging::Image translucent = pattern(5, 3);
  // Bytes 3 and 7 are the alphas of the first two pixels. The first becomes fully transparent, and
  // the comparison below demands that its colour bytes survive as well.
  translucent.pixels[3] = 0;
  translucent.pixels[7] = 128;
  fakes::FakeClipboard clipboard;
  ASSERT_TRUE(copy_image_to_clipboard(imaging::encode_png(translucent.view()).value(), clipboard));
  auto held = clipboard.image();
  ASSERT_TRUE(held);
  ASSERT_EQ(std::make_pair(held->width(), held->height()), std::make_pair(5U, 3U));
  EXPECT_TRUE(std::equal(translucent.pixels.begin(), translucent.pixels.end(), held->data()));

  imaging::Image flat = imaging::Image::blank(16, 8, imaging::PixelFormat::Rgb8);
  for (std::size_t i = 0; i < flat.pixels.size(); i += 3) flat.pixels[i] = 200;  // red
  ASSERT_TRUE(copy_image_to_clipboard(imaging::encode_jpeg(flat.view()).value(), clipboard));
  held = clipboard.image();
  ASSERT_TRUE(held);
  ASSERT_EQ(std::make_pair(held->width(), held->height()), std::make_pair(16U, 8U));
  for (std::size_t i = 0; i < held->byte_size(); i += 4) {
    // JPEG is lossy, so colours may differ by up to 8, while the alpha is added after decoding and
    // must be exactly 255.
    ASSERT_NEAR(held->data()[i], 200, 8) << i;
    ASSERT_NEAR(held->data()[i + 1], 0, 8) << i;
    ASSERT_EQ(held->data()[i + 3], 255) << i;
  }
}

TEST(CopyImageToClipboardTest, FailuresNameTheirStepAndLeaveTheClipboardAlone) {
  fakes::FakeClipboard clipboard;
  const auto png = imaging::encode_png(pattern(4, 4).view()).value();
  // Forty bytes keep the PNG signature and the 25-byte header chunk, 33 bytes together, and break
  // off in what follows. The format is recognised and the decoding itself fails.
  const std::vector<unsigned char> truncated(png.begin(), png.begin() + 40);
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>";
  for (const auto& bytes : {std::vector<unsigned char>{'h', 'i'}, std::vector<unsigned char>(svg.begin(), svg.end()),
                            truncated, std::vector<unsigned char>{}}) {
    const auto copied = copy_image_to_clipboard(bytes, clipboard);
    ASSERT_FALSE(copied);
    EXPECT_TRUE(copied.error().starts_with("Failed to decode image: ")) << copied.error();
  }
  EXPECT_FALSE(clipboard.image());

  // The same PNG, now whole, passes the decoding, so the error has to name the clipboard step and
  // carry the clipboard's own text.
  clipboard.fail_writes("the clipboard is owned by a stuck client");
  EXPECT_EQ(copy_image_to_clipboard(png, clipboard).error(),
            "Failed to copy to clipboard: the clipboard is owned by a stuck client");
}

}  // namespace
}  // namespace mq::capture
