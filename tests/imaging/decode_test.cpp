/*
 * Decodes sample images with decode_image (bytes in memory) and decode_image_file (a path) and
 * compares sizes, formats, pixels or the exact error text. Samples come from libpng through
 * png_of, from GdkPixbuf through saved_by_pixbuf, or from the small gif and ppm builders. The two
 * entry points differ in how they choose a decoder: bytes go by their signature, files by their
 * extension. Size refusals are provoked by patching the header fields of small valid files, so no
 * huge image is ever allocated here.
 */
#include "imaging/decode.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "imaging/samples.hpp"

namespace mq::imaging {
namespace {

using testing::pattern;
using testing::saved_by_pixbuf;

// Must match the decoder's message word for word, with the sizes the header claims. The limit
// counts pixels, not bytes: 20000 × 20000 is 400000000 and already over it.
std::string too_large_text(std::uint32_t w, std::uint32_t h) {
  return "the image is " + std::to_string(w) + " × " + std::to_string(h) +
         " pixels, more than the 134217728 this program decodes";
}

// A PNG of one of libpng's simplified formats (grey, grey with alpha, a
// palette, 16-bit samples), 3 × 2 pixels of the given 8-bit samples.
std::vector<unsigned char> png_of(png_uint_32 format, const std::vector<unsigned char>& samples,
                                  const std::vector<unsigned char>& colormap = {}) {
  // The simplified API wants the struct zeroed and its version set before any call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 3;
  image.height = 2;
  image.format = format;
  // Three bytes make one RGB entry, so the six-byte palette below counts as two colours; an empty
  // one gives 0.
  image.colormap_entries = static_cast<png_uint_32>(colormap.size() / 3);
  std::vector<png_uint_16> wide;
  const void* pixels = samples.data();
  if (format & PNG_FORMAT_FLAG_LINEAR) {  // 16-bit: each 8-bit sample times 257, alpha 65535
    // Multiplying by 257 repeats the byte: 65 becomes 0x4141, and 255 becomes the full 65535.
    // Reducing to 8 bits therefore gives the original sample back.
    for (unsigned char s : samples) wide.push_back(static_cast<png_uint_16>(s * 257));
    pixels = wide.data();
  }
  // With no buffer the first call only works out the size; the second writes into a buffer of that
  // size. The zero row stride means tightly packed rows.
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colormap.empty() ? nullptr : colormap.data());
  std::vector<unsigned char> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0,
                                 colormap.empty() ? nullptr : colormap.data())) {
    ADD_FAILURE() << image.message;
  }
  // The second call stores the number of bytes really written in size, so the buffer is cut to
  // that.
  out.resize(size);
  return out;
}

TEST(DecodeTest, PngKindsComeOutAs8BitRgbOrRgba) {
  const std::vector<unsigned char> grey = {0, 50, 100, 150, 200, 250};
  struct Case {
    const char* name;
    std::vector<unsigned char> png;
    PixelFormat format;
    std::vector<unsigned char> first_two_pixels;
  };
  // The expected bytes cover two pixels: six for RGB, eight for RGBA. Grey 50 must become 50, 50,
  // 50, and palette indices 0 and 1 must become the two colormap entries.
  const Case cases[] = {
      {"grey", png_of(PNG_FORMAT_GRAY, grey), PixelFormat::Rgb8, {0, 0, 0, 50, 50, 50}},
      {"palette", png_of(PNG_FORMAT_RGB_COLORMAP, {0, 1, 1, 0, 0, 1}, {10, 20, 30, 200, 100, 0}), PixelFormat::Rgb8,
       {10, 20, 30, 200, 100, 0}},
      {"16-bit", png_of(PNG_FORMAT_LINEAR_RGB, {0, 65, 130, 255, 255, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
       PixelFormat::Rgb8, {0, 65, 130, 255, 255, 255}},
      {"rgba", png_of(PNG_FORMAT_RGBA, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       PixelFormat::Rgba8, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode_image(c.png);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_EQ(image->format, c.format);
    // Six pixels give 18 bytes for RGB and 24 for RGBA, so rows are packed without padding. It has
    // to be an ASSERT, as the next check takes iterators into these bytes.
    ASSERT_EQ(image->pixels.size(), 6 * bytes_per_pixel(c.format));
    EXPECT_EQ(std::vector<unsigned char>(image->pixels.begin(), image->pixels.begin() + c.first_two_pixels.size()),
              c.first_two_pixels);
  }
}

// Bytes of each format are told by their signature, whatever GdkPixbuf's
// own guess would be.
TEST(DecodeTest, EveryFormatIsToldByItsLeadingBytes) {
  const Image rgb = pattern(5, 4, PixelFormat::Rgb8);
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"png", saved_by_pixbuf(rgb, "png")},   {"jpeg", saved_by_pixbuf(rgb, "jpeg")},
      {"gif", testing::gif(5, 4)},            {"bmp", saved_by_pixbuf(rgb, "bmp")},
      {"ico", saved_by_pixbuf(rgb, "ico")},   {"tiff", saved_by_pixbuf(rgb, "tiff")},
      {"pnm", testing::ppm(5, 4, 128)},       {"webp", saved_by_pixbuf(rgb, "webp")},
  };
  // Only the size is compared for all formats, because lossy ones such as JPEG may change pixel
  // values.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode_image(c.bytes);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 5u);
    EXPECT_EQ(image->height, 4u);
  }
  // Lossless formats keep the pixels exactly.
  auto png = decode_image(saved_by_pixbuf(rgb, "png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(*png, rgb);
}

TEST(DecodeTest, BytesOfNoKnownFormatAreRefused) {
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>";
  const std::string xpm = "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #000000\", \"a\"};";
  const std::string xbm = "#define x_width 1\n#define x_height 1\nstatic char x_bits[] = {0x01};";
  // The empty string gives a span of length 0, which must be refused like any other unknown data.
  // The last three are image formats written as text, and they are refused with the same message.
  for (const std::string& text : {std::string(), std::string("hello"), svg, xpm, xbm}) {
    auto image = decode_image(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
    ASSERT_FALSE(image) << text;
    EXPECT_EQ(image.error(), "the data is not an image of a known format");
  }
  // A PNG signature before anything else, and a header cut short.
  std::vector<unsigned char> png = saved_by_pixbuf(pattern(4, 4, PixelFormat::Rgb8), "png");
  // Eight bytes are the whole PNG signature, so this data passes as PNG and has to fail later, at
  // the first chunk.
  std::vector<unsigned char> garbage(png.begin(), png.begin() + 8);
  garbage.resize(64, 'x');
  EXPECT_FALSE(decode_image(garbage));
  // Twenty bytes end inside IHDR: signature 8, chunk length 4, type 4 and width 4, with the height
  // missing.
  png.resize(20);
  EXPECT_FALSE(decode_image(png));
}

// Highest byte first, as PNG stores numbers: 100000 is 0x000186A0 and becomes 00 01 86 A0.
void put_be32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
// Lowest byte first, as BMP stores numbers: 60000 is 0xEA60 and becomes 60 EA 00 00.
void put_le32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Headers that claim more pixels than the decoder takes: each format's own
// file with its size fields rewritten.
TEST(DecodeTest, OversizedHeadersAreRefusedBeforeThePixels) {
  const Image rgb = pattern(8, 8, PixelFormat::Rgb8);
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::uint32_t width, height;
  };
  std::vector<Case> cases;

  auto png = saved_by_pixbuf(rgb, "png");  // IHDR: width, height at 16; its CRC at 29
  put_be32(&png[16], 100000);
  put_be32(&png[20], 100000);
  // A chunk's CRC covers its type and data, here 4 + 13 = 17 bytes from offset 12. With the old
  // value a reader that checks it would stop at a damaged header instead of the size.
  put_be32(&png[29], static_cast<std::uint32_t>(crc32(0, &png[12], 17)));
  cases.push_back({"png", png, 100000, 100000});

  auto jpeg = saved_by_pixbuf(rgb, "jpeg");
  // Starts after the two-byte start marker; the bound keeps the write at i + 8 inside the file.
  // Only the first frame header is patched. If none were found, the file would still decode and
  // the check below would fail.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2)) {  // SOF: height, width at +5, +7
      jpeg[i + 5] = jpeg[i + 7] = 0xea;  // 60000: libjpeg's own limit is 65500 a side
      jpeg[i + 6] = jpeg[i + 8] = 0x60;
      break;
    }
  }
  cases.push_back({"jpeg", jpeg, 60000, 60000});

  cases.push_back({"gif", testing::gif(60000, 60000), 60000, 60000});

  auto bmp = saved_by_pixbuf(rgb, "bmp");  // BITMAPINFOHEADER: width at 18, height at 22
  // The info header follows a 14-byte file header and begins with its own 4-byte size, hence
  // offset 18.
  put_le32(&bmp[18], 60000);
  put_le32(&bmp[22], 60000);
  cases.push_back({"bmp", bmp, 60000, 60000});

  auto tiff = saved_by_pixbuf(rgb, "tiff");  // little-endian; ImageWidth (256), ImageLength (257)
  // The offsets and values below are put together lowest byte first, which only holds for a file
  // marked 'I'.
  ASSERT_EQ(tiff[0], 'I');
  // Bytes 4 to 7 hold the offset of the first directory. The top byte is widened before the shift
  // so that it can't run into the sign bit of an int.
  const std::uint32_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | std::uint32_t(tiff[7]) << 24;
  // A directory is a 2-byte entry count followed by 12-byte entries, each with its tag at 0 and
  // its value at 8.
  for (unsigned e = 0, n = tiff[ifd] | tiff[ifd + 1] << 8; e < n; ++e) {
    unsigned char* entry = &tiff[ifd + 2 + 12 * e];
    const unsigned tag = entry[0] | entry[1] << 8;
    if (tag == 256 || tag == 257) {  // 20000 as a SHORT or a LONG: the loader's own limit is 2^31 bytes
      // 20000 is 0x4E20. Writing two bytes is enough for a LONG too, because the old value 8 left
      // its upper bytes zero. At four bytes a pixel this makes 1.6 billion bytes, still under the
      // loader's limit.
      entry[8] = 0x20;
      entry[9] = 0x4e;
    }
  }
  cases.push_back({"tiff", tiff, 20000, 20000});

  cases.push_back({"pnm", testing::ppm(60000, 60000, 0), 60000, 60000});

  auto webp = saved_by_pixbuf(rgb, "webp");  // lossy: "VP8 " chunk, frame size at 26 (14 bits each)
  ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8 ");
  // 0x3FFF is 16383, the largest value 14 bits can hold; the two bits above it stay zero. The
  // square of it is 268402689 pixels, over the limit.
  webp[26] = webp[28] = 0xff;
  webp[27] = webp[29] = 0x3f;
  cases.push_back({"webp", webp, 16383, 16383});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode_image(c.bytes);
    ASSERT_FALSE(image);
    // Comparing the whole text shows that the claimed size was the reason, and not some decoding
    // error in the patched file.
    EXPECT_EQ(image.error(), too_large_text(c.width, c.height));
  }
}

class DecodeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // directories.
    dir_ = std::filesystem::temp_directory_path() /
           ("mq_decode_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(const std::string& name, const std::vector<unsigned char>& bytes) {
    const auto path = dir_ / name;
    // The stream is a temporary, so the file is flushed and closed before the path is returned to
    // a reader.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(DecodeFileTest, TheExtensionChoosesTheDecoder) {
  const Image rgb = pattern(6, 3, PixelFormat::Rgb8);
  const auto png = saved_by_pixbuf(rgb, "png");
  // Upper, lower and mixed case must all select the PNG decoder.
  for (const char* name : {"a.png", "b.PNG", "c.Png"}) {
    auto image = decode_image_file(write(name, png));
    ASSERT_TRUE(image) << name << ": " << image.error();
    EXPECT_EQ(*image, rgb);
  }
  auto jpeg = decode_image_file(write("d.JPEG", saved_by_pixbuf(rgb, "jpeg")));
  EXPECT_TRUE(jpeg) << jpeg.error();

  // A PNG under another name is not sniffed.
  EXPECT_EQ(decode_image_file(write("e.txt", png)).error(),
            "the file name's extension \".txt\" names no image format this program reads");
  // PNG bytes handed to the JPEG decoder fail, and a name without an extension is refused although
  // its content is a valid PNG.
  EXPECT_FALSE(decode_image_file(write("f.jpg", png)));
  EXPECT_FALSE(decode_image_file(write("g", png)));
  EXPECT_FALSE(decode_image_file(write("h.svg", {'<', 's', 'v', 'g', '/', '>'})));
  EXPECT_EQ(decode_image_file(dir_ / "missing.png").error(), "No such file or directory (os error 2)");
  // The name passes the extension check, so the refusal has to come from the kind of file.
  std::filesystem::create_directory(dir_ / "folder.png");
  EXPECT_EQ(decode_image_file(dir_ / "folder.png").error(), "not a regular file");
  // A FIFO would block a reader until some writer came.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(decode_image_file(dir_ / "pipe.png").error(), "not a regular file");
}

// The path through a file must refuse with the same text as the path through memory.
TEST_F(DecodeFileTest, AnOversizedFileStopsAtItsHeader) {
  auto image = decode_image_file(write("big.ppm", testing::ppm(60000, 60000, 0)));
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error(), too_large_text(60000, 60000));
}

}  // namespace
}  // namespace mq::imaging
