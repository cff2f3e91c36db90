/*
 * Turns pixels into JPEG bytes by checking the size, reducing RGBA to RGB, lending the pixels to a
 * GdkPixbuf and having its saver compress them into memory. RGB input is read in place with the
 * caller's stride; RGBA input is first converted into a temporary image.
 */
#include "imaging/jpeg.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

#include <fmt/format.h>

#include "imaging/convert.hpp"

namespace mq::imaging {
namespace {

constexpr std::uint32_t kMaxSide = 65535;

}  // namespace

base::Result<std::vector<unsigned char>, std::string> encode_jpeg(const ImageView& image) {
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    return base::unexpected(fmt::format("cannot encode an image of {} × {} pixels: JPEG needs 1 to {} per side",
                                        image.width, image.height, kMaxSide));
  }
  // Declared at function level because `source` may point into its pixels, which must last until
  // the saver has read them.
  Image rgb;
  ImageView source = image;
  if (image.format == PixelFormat::Rgba8) {
    rgb = to_rgb8(image);
    source = rgb.view();
  }
  // The pixbuf only looks at our pixels: no copy, nothing to free with it.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(source.pixels, GDK_COLORSPACE_RGB, FALSE, 8,
                                               static_cast<int>(source.width), static_cast<int>(source.height),
                                               static_cast<int>(source.stride), nullptr, nullptr);
  if (pixbuf == nullptr) return base::unexpected(std::string("cannot set up the JPEG encoder"));
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  // Saver options travel as text, in key and value pairs ended by a null.
  const std::string quality = std::to_string(kJpegQuality);
  const bool saved =
      gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", &error, "quality", quality.c_str(), nullptr) != FALSE;
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = error != nullptr ? error->message : "the JPEG saver failed";
    if (error != nullptr) g_error_free(error);
    return base::unexpected(std::move(text));
  }
  // The saver's buffer is GLib memory: copied into the vector, then released with g_free.
  std::vector<unsigned char> bytes(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

}  // namespace mq::imaging
