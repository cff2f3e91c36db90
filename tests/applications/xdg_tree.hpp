// A temporary XDG tree for the application-list tests: a user data folder,
// a system data folder, a bin folder for PATH, and small real images.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "applications/listing.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::testing {

namespace fs = std::filesystem;

// A w x h PNG, every pixel the same colour.
inline std::vector<unsigned char> png_bytes(int w, int h) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  gchar* buf = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buf, &size, "png", nullptr, nullptr);
  std::vector<unsigned char> out(reinterpret_cast<unsigned char*>(buf), reinterpret_cast<unsigned char*>(buf) + size);
  g_free(buf);
  g_object_unref(pixbuf);
  return out;
}

inline const char* kSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='128' height='128'><rect width='128' height='128' "
    "fill='#c33'/></svg>";

class XdgTree {
 public:
  XdgTree() {
    fs::create_directories(user() / "applications");
    fs::create_directories(system() / "applications");
    fs::create_directories(bin());
  }

  fs::path user() const { return dir_.path() / "home-data"; }
  fs::path system() const { return dir_.path() / "usr-share"; }
  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path root() const { return dir_.path(); }

  applications::SearchFolders folders() const { return {{user(), system()}, bin().string()}; }

  // An executable script in bin/.
  fs::path program(const std::string& name) const {
    const auto p = bin() / name;
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, fs::perms(0755));
    return p;
  }

  fs::path entry(const fs::path& data, const std::string& relative, const std::string& body) const {
    const auto p = data / "applications" / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "[Desktop Entry]\nType=Application\n" << body;
    return p;
  }

  fs::path file(const fs::path& relative, const std::vector<unsigned char>& bytes) const {
    const auto p = dir_.path() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p;
  }

 private:
  vellum::testing::TempDir dir_;
};

}  // namespace mq::testing
