#include "shell/services/image_names.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace mq::shell {
namespace {

using Picture = std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)>;

// A width x height RGBA picture filled with `shade`, its row padding with `padding`.
Picture picture(int width, int height, guint8 shade, guint8 padding = 0) {
  Picture p(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height), &g_object_unref);
  guint8* pixels = gdk_pixbuf_get_pixels(p.get());
  const int stride = gdk_pixbuf_get_rowstride(p.get());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < stride; ++x) {
      const bool in_row = x < width * 4;
      if (y < height - 1 || in_row) pixels[y * stride + x] = in_row ? shade : padding;
    }
  }
  return p;
}

TEST(ClipboardImageName, NamesTheSamePictureAlikeAndAnotherOtherwise) {
  const std::string name = clipboard_image_name(picture(3, 2, 0x40).get());
  EXPECT_EQ(name.size(), 36u);
  EXPECT_EQ(name.substr(32), ".png");
  EXPECT_EQ(clipboard_image_name(picture(3, 2, 0x40).get()), name);
  // What GdkPixbuf keeps past the pixels of a row is no part of the picture.
  EXPECT_EQ(clipboard_image_name(picture(3, 2, 0x40, 0xEE).get()), name);

  EXPECT_NE(clipboard_image_name(picture(3, 2, 0x41).get()), name);
  EXPECT_NE(clipboard_image_name(picture(2, 3, 0x40).get()), name) << "same bytes, other shape";
  Picture one_pixel_off = picture(3, 2, 0x40);
  gdk_pixbuf_get_pixels(one_pixel_off.get())[gdk_pixbuf_get_rowstride(one_pixel_off.get()) + 11] = 0x41;
  EXPECT_NE(clipboard_image_name(one_pixel_off.get()), name);
}

}  // namespace
}  // namespace mq::shell
