// Background thumbnails rendered into a private data folder.
#include "capture/background_thumbnail.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <fstream>

#include "base/base64.hpp"
#include "imaging/decode.hpp"
#include "imaging/png.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::capture::background_thumbnail {
namespace {

namespace fs = std::filesystem;

TEST(ParseHexColorTest, AcceptsSixDigitsAndTransparentOnly) {
  struct Case {
    const char* text;
    std::optional<Rgb> rgb;
    const char* error;
  };
  for (const Case& c : {Case{"  #ABCDEF \t", Rgb{171, 205, 239}, ""}, Case{"#00ff7f", Rgb{0, 255, 127}, ""},
                        Case{"transparent", Rgb{255, 255, 255}, ""}, Case{"#abc", std::nullopt, "Unsupported color format: #abc"},
                        Case{"#gg0000", std::nullopt, "Invalid color: #gg0000"},
                        Case{"#+f0000", std::nullopt, "Invalid color: #+f0000"},
                        Case{"#ab\xc3\xa9" "cd", std::nullopt, "Invalid color: #ab\xc3\xa9" "cd"},
                        Case{"red", std::nullopt, "Unsupported color format: red"},
                        Case{"#ABCDEF0", std::nullopt, "Unsupported color format: #ABCDEF0"}}) {
    const auto parsed = parse_hex_color(c.text);
    if (c.rgb) {
      ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
      EXPECT_EQ(*parsed, *c.rgb) << c.text;
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}

TEST(FillGradientTest, RunsAlongTheAngleAgainstTheHalfDiagonal) {
  // Black to white at 90°: the red channel is 255 × t, truncated.
  const imaging::Image image = fill_gradient(100, 100, "#000000", "#ffffff", 90).value();
  const auto at = [&](std::uint32_t x, std::uint32_t y) { return image.pixels[(y * 100 + x) * 3]; };
  const double d = 0.5 * std::sqrt(2.0) * 100;
  EXPECT_EQ(at(0, 50), static_cast<int>(255 * ((-50 / d + 1) * 0.5)));  // t ≈ 0.146
  EXPECT_EQ(at(99, 50), static_cast<int>(255 * ((49 / d + 1) * 0.5)));  // t ≈ 0.846
  EXPECT_NEAR(at(0, 50) / 255.0, 0.146, 0.005);
  EXPECT_NEAR(at(99, 50) / 255.0, 0.846, 0.005);
  EXPECT_EQ(at(0, 0), at(0, 99)) << "90° does not change down a column";

  const imaging::Image down = fill_gradient(4, 4, "#000000", "#ffffff", 180).value();
  EXPECT_LT(down.pixels[0], down.pixels[3 * 4 * 3]) << "180° runs from top to bottom";
  const imaging::Image up = fill_gradient(4, 4, "#000000", "#ffffff", 0).value();
  EXPECT_GT(up.pixels[0], up.pixels[3 * 4 * 3]) << "0° runs from bottom to top";
  EXPECT_EQ(fill_gradient(2, 2, "#000000", "#zz0000", 0).error(), "Invalid color: #zz0000");
}

struct ThumbnailTest : ::testing::Test {
  vellum::testing::TempDir dir;
  records::BackgroundConfig preset(std::optional<std::string> id, std::optional<std::string> value) {
    records::BackgroundConfig c;
    c.preset_id = std::move(id);
    c.preset_value = std::move(value);
    return c;
  }
  imaging::Image render(const records::BackgroundConfig& config, std::uint32_t size = 4) {
    auto path = generate_background_thumbnail(config, size, dir.path());
    EXPECT_TRUE(path) << path.error();
    if (!path) return {};
    return imaging::decode_image_file(*path).value();
  }
  static std::array<int, 3> pixel(const imaging::Image& image, std::uint32_t x, std::uint32_t y) {
    const unsigned char* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 3;
    return {p[0], p[1], p[2]};
  }
};

TEST_F(ThumbnailTest, PresetRulesPickTheColours) {
  using C = std::array<int, 3>;
  records::BackgroundConfig custom = preset("custom", std::nullopt);
  custom.custom_color = "#102030";
  custom.custom_gradient = records::CustomGradient{false, "#ff0000", "#0000ff", 90};
  records::BackgroundConfig no_id;
  no_id.custom_color = "#010203";
  struct Case {
    records::BackgroundConfig config;
    C colour;
  };
  // The default custom colour is no colour: the editor draws nothing for it.
  records::BackgroundConfig default_custom = preset("custom", std::nullopt);
  default_custom.custom_color = "#667eea";
  for (const Case& c : {Case{records::BackgroundConfig{}, C{255, 255, 255}}, Case{no_id, C{1, 2, 3}},
                        Case{default_custom, C{255, 255, 255}}, Case{preset("custom", std::nullopt), C{255, 255, 255}},
                        Case{custom, C{0x10, 0x20, 0x30}} /* gradient not enabled */,
                        Case{preset("none", "#000000"), C{255, 255, 255}},
                        Case{preset("ocean", std::nullopt), C{0x66, 0x7e, 0xea}},
                        Case{preset("ocean", "transparent"), C{255, 255, 255}},
                        Case{preset("ocean", " #ABCDEF "), C{171, 205, 239}}}) {
    const imaging::Image image = render(c.config);
    EXPECT_EQ(pixel(image, 0, 0), c.colour);
    EXPECT_EQ(pixel(image, 3, 3), c.colour);
  }
  custom.custom_gradient->enabled = true;
  const imaging::Image gradient = render(custom, 10);
  EXPECT_GT(pixel(gradient, 0, 5)[0], pixel(gradient, 9, 5)[0]) << "red on the left";
  EXPECT_LT(pixel(gradient, 0, 5)[2], pixel(gradient, 9, 5)[2]) << "blue on the right";
}

// An 8 x 4 picture, red on the left half and blue on the right, covers a
// 4 px square as the editor draws it: its middle, half red, half blue, over
// any preset; a picture that cannot be read leaves the preset's colour.
TEST_F(ThumbnailTest, ACustomImageCoversTheSquare) {
  imaging::Image picture = imaging::Image::blank(8, 4, imaging::PixelFormat::Rgb8);
  for (std::uint32_t i = 0; i < 32; ++i) picture.pixels[i * 3 + (i % 8 < 4 ? 0 : 2)] = 255;
  const auto png = imaging::encode_png(picture.view()).value();
  const fs::path file = dir.path() / "picture.png";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  using C = std::array<int, 3>;
  for (const std::string& url : {"data:image/png;base64," + base::encode_base64(png), file.string()}) {
    records::BackgroundConfig config = preset("ocean", "#123456");
    config.custom_image_url = url;
    const imaging::Image image = render(config);
    EXPECT_EQ(pixel(image, 0, 0), (C{255, 0, 0})) << url.substr(0, 30);
    EXPECT_EQ(pixel(image, 1, 3), (C{255, 0, 0}));
    EXPECT_EQ(pixel(image, 2, 0), (C{0, 0, 255}));
    EXPECT_EQ(pixel(image, 3, 3), (C{0, 0, 255}));
  }
  records::BackgroundConfig unreadable = preset("ocean", "#123456");
  unreadable.custom_image_url = (dir.path() / "missing.png").string();
  EXPECT_EQ(pixel(render(unreadable), 0, 0), (C{0x12, 0x34, 0x56}));
}

TEST_F(ThumbnailTest, CssGradientsAndTheirFallback) {
  const imaging::Image css = render(preset("p1", "linear-gradient(90deg, #ff0000 0%, #0000ff 100%)"), 10);
  EXPECT_EQ(css, fill_gradient(10, 10, "#ff0000", "#0000ff", 90).value());
  const imaging::Image fallback = fill_gradient(10, 10, "#2193b0", "#6dd5ed", 135).value();
  // No match; and a match whose digits (Arabic-Indic) are no number.
  EXPECT_EQ(render(preset("p2", "linear-gradient(to right, #ff0000, #0000ff)"), 10), fallback);
  EXPECT_EQ(render(preset("p3", "linear-gradient(\xd9\xa9\xd9\xa0" "deg, #ff0000 0%, #0000ff 100%)"), 10), fallback);
}

TEST_F(ThumbnailTest, TheCacheIsNamedByThePresetNotTheSize) {
  records::BackgroundConfig config = preset("ocean", "#123456");
  const fs::path first = generate_background_thumbnail(config, 8, dir.path()).value();
  EXPECT_EQ(first.parent_path(), dir.path() / "background_thumbnails");
  EXPECT_EQ(first.filename().string().size(), 64U + 4U);
  const auto written = fs::last_write_time(first);
  EXPECT_EQ(generate_background_thumbnail(config, 16, dir.path()).value(), first);
  EXPECT_EQ(fs::last_write_time(first), written);
  EXPECT_EQ(imaging::decode_image_file(first).value().width, 8U);

  config.preset_type = "solid";
  const fs::path typed = generate_background_thumbnail(config, 8, dir.path()).value();
  config.custom_image_url = "https://example.invalid/x.png";
  const fs::path with_url = generate_background_thumbnail(config, 8, dir.path()).value();
  EXPECT_NE(typed, first);
  EXPECT_NE(with_url, typed);
  // Only the three finished files: no temporary one stays.
  EXPECT_EQ(std::distance(fs::directory_iterator(first.parent_path()), fs::directory_iterator()), 3);
}

TEST_F(ThumbnailTest, Failures) {
  struct Case {
    records::BackgroundConfig config;
    std::uint32_t size;
    std::optional<fs::path> data_dir;
    std::string error;
  };
  const fs::path file = dir.path() / "a-file";
  ASSERT_TRUE(std::ofstream(file) << "x");
  for (const Case& c : {Case{preset("p", "#abc"), 4, dir.path(), "Unsupported color format: #abc"},
                        Case{preset("p", "#gg0000"), 4, dir.path(), "Invalid color: #gg0000"},
                        Case{preset("p", "#000000"), 0, dir.path(), "Invalid size: 0"},
                        Case{preset("p", "#000000"), 4097, dir.path(), "Invalid size: 4097"},
                        Case{preset("p", "#000000"), 4294967295U, dir.path(), "Invalid size: 4294967295"},
                        Case{preset("p", "#000000"), 4, std::nullopt, "Failed to get app data dir"}}) {
    auto path = generate_background_thumbnail(c.config, c.size, c.data_dir);
    ASSERT_FALSE(path) << c.error;
    EXPECT_EQ(path.error(), c.error);
  }
  auto blocked = generate_background_thumbnail(preset("p", "#000000"), 4, file);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("Failed to create thumbnails dir: ")) << blocked.error();
  EXPECT_TRUE(generate_background_thumbnail(preset("p", "#000000"), 4096, dir.path()));
}

}  // namespace
}  // namespace mq::capture::background_thumbnail
