#include "shell/services/image_names.hpp"

#include <glib.h>

#include <array>
#include <cstdint>

namespace mq::shell {

std::string clipboard_image_name(const GdkPixbuf* picture) {
  const int width = gdk_pixbuf_get_width(picture);
  const int height = gdk_pixbuf_get_height(picture);
  const int channels = gdk_pixbuf_get_n_channels(picture);
  const int bits = gdk_pixbuf_get_bits_per_sample(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const std::array<std::int32_t, 5> layout{width, height, channels, bits, gdk_pixbuf_get_has_alpha(picture) ? 1 : 0};

  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(layout.data()), sizeof layout);
  const guint8* pixels = gdk_pixbuf_read_pixels(picture);
  // The last row may be shorter than the stride: only the pixels are read.
  const auto row_bytes = static_cast<gssize>((static_cast<std::int64_t>(width) * channels * bits + 7) / 8);
  for (int row = 0; row < height; ++row) {
    g_checksum_update(checksum, pixels + static_cast<std::ptrdiff_t>(row) * stride, row_bytes);
  }
  std::string name(g_checksum_get_string(checksum), 32);
  g_checksum_free(checksum);
  return name + ".png";
}

}  // namespace mq::shell
