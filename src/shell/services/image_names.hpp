// The file names of clipboard images: a digest of the picture, so that the
// same picture copied twice is the same file (and the clipboard history sees
// one value), and another picture never takes its place.
//
// The digest covers the size, the pixel layout and every pixel, not the
// padding GdkPixbuf may keep at the end of each row. It is SHA-256, cut to
// 32 hexadecimal digits (128 bits): not a secret, only a name.
//
// Thread-safety: a pure function of the picture, which it only reads.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace mq::shell {

// "<32 hex digits>.png".
std::string clipboard_image_name(const GdkPixbuf* picture);

}  // namespace mq::shell
