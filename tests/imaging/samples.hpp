// Images for the imaging tests: patterned pixels, and their encodings made
// by GdkPixbuf's savers or by hand, so the decoder meets files it did not
// write itself.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/image.hpp"

namespace mq::imaging::testing {

// Every sample differs from its neighbours, so a swapped channel, a lost row
// or a stride mistake shows.
inline Image pattern(std::uint32_t width, std::uint32_t height, PixelFormat format) {
  Image image = Image::blank(width, height, format);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<unsigned char>(i * 7 + i / 13);
  if (format == PixelFormat::Rgba8) {
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;  // savers may drop alpha
  }
  return image;
}

// The image encoded by GdkPixbuf's saver of `type` ("png", "jpeg", "bmp",
// "ico", "tiff", "webp").
inline std::vector<unsigned char> saved_by_pixbuf(const Image& image, const char* type) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB,
                                               image.format == PixelFormat::Rgba8, 8, static_cast<int>(image.width),
                                               static_cast<int>(image.height), static_cast<int>(image.stride()),
                                               nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, nullptr) != FALSE;
  g_object_unref(pixbuf);
  if (!ok) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error(std::string("saving as ") + type + ": " + message);
  }
  std::vector<unsigned char> out(buffer, buffer + size);
  g_free(buffer);
  return out;
}

inline void put_le16(std::vector<unsigned char>& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

// A GIF of one frame, its canvas and frame `width` × `height`, all pixels of
// the first of two colours (an LZW stream of clear codes is all a decoder
// needs before it sizes the frame; the pixels themselves may be left short).
inline std::vector<unsigned char> gif(std::uint32_t width, std::uint32_t height) {
  std::vector<unsigned char> out = {'G', 'I', 'F', '8', '9', 'a'};
  put_le16(out, width);
  put_le16(out, height);
  out.insert(out.end(), {0x80, 0, 0});          // global colour table of 2
  out.insert(out.end(), {0, 0, 0, 255, 255, 255});
  out.push_back(',');
  put_le16(out, 0);
  put_le16(out, 0);
  put_le16(out, width);
  put_le16(out, height);
  out.push_back(0);
  // Minimum code size 2; codes: clear (4), 0, end (5), packed LSB first.
  out.insert(out.end(), {2, 2, 0x44, 0x01, 0, ';'});
  return out;
}

// A binary PPM of `width` × `height` grey pixels.
inline std::vector<unsigned char> ppm(std::uint32_t width, std::uint32_t height, unsigned char grey) {
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<unsigned char> out(header.begin(), header.end());
  if (std::uint64_t{width} * height <= 1u << 20) out.resize(out.size() + std::size_t{width} * height * 3, grey);
  return out;
}

}  // namespace mq::imaging::testing
