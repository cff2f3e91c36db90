#include "applications/listing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "applications/app_list.hpp"
#include "applications/xdg_tree.hpp"

namespace mq::applications {
namespace {

namespace fs = std::filesystem;
using testing::XdgTree;

std::vector<unsigned char> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

const InstalledApp* named(const std::vector<InstalledApp>& apps, const std::string& name) {
  for (const auto& a : apps) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

TEST(XdgListingTest, FindsApplicationsWithShadowingAndHiddenEntries) {
  XdgTree tree;
  const auto editor = tree.program("editor");
  fs::create_symlink(editor, tree.bin() / "ed-link");
  tree.program("old-viewer");

  tree.entry(tree.system(), "editor.desktop", "Name=System Editor\nExec=editor %F\n");
  tree.entry(tree.user(), "editor.desktop", "Name=My Editor\nExec=\"ed-link\" --new %U\n");
  tree.entry(tree.system(), "viewer.desktop", "Name=Viewer\nExec=old-viewer\n");
  tree.entry(tree.user(), "viewer.desktop", "Name=Viewer\nExec=old-viewer\nHidden=true\n");
  tree.entry(tree.system(), "helper.desktop", "Name=Helper\nExec=editor\nNoDisplay=true\n");
  std::ofstream(tree.system() / "applications/link.desktop") << "[Desktop Entry]\nType=Link\nName=Site\n";
  tree.entry(tree.system(), "kde/viewer2.desktop", "Name=Shadowed\nExec=editor\n");
  tree.entry(tree.user(), "kde-viewer2.desktop", "Name=Own Viewer\nExec=editor\n");
  const auto nested = tree.entry(tree.system(), "vendor/tool.desktop", "Name=Vendor Tool\nExec=not-installed\n");
  tree.entry(tree.user(), "vendor-other.desktop", "Name=Other\nExec=" + editor.string() + "\n");

  XdgListing listing([&] { return tree.folders(); });
  EXPECT_TRUE(listing.apps().empty());
  ASSERT_TRUE(listing.rescan());
  const auto apps = listing.apps();

  std::vector<std::string> names;
  for (const auto& a : apps) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"My Editor", "Other", "Own Viewer", "Vendor Tool"}));
  EXPECT_EQ(named(apps, "My Editor")->path, editor);  // through the link, as /proc/<pid>/exe shows it
  EXPECT_EQ(named(apps, "Vendor Tool")->path, nested);  // unresolved: the entry file
  EXPECT_EQ(named(apps, "Other")->path, editor);
}

TEST(XdgListingTest, IconsByPathAndThemeName) {
  XdgTree tree;
  const auto png = tree.file("icons/app.png", testing::png_bytes(256, 128));
  tree.file("home-data/icons/hicolor/48x48/apps/themed.png", testing::png_bytes(48, 48));
  tree.file("usr-share/icons/hicolor/16x16/apps/themed.png", testing::png_bytes(16, 16));
  tree.file("usr-share/icons/hicolor/scalable/apps/vector.svg", bytes_of(testing::kSvg));
  tree.file("usr-share/pixmaps/legacy.png", testing::png_bytes(32, 32));
  ASSERT_EQ(::mkfifo((tree.root() / "fifo.png").c_str(), 0644), 0);
  tree.file("big.png", std::vector<unsigned char>(kMaxIconBytes + 1, 0x89));

  struct Case {
    std::string icon;
    std::optional<fs::path> file;
    std::optional<std::pair<int, int>> rendered;  // PNG size
  } cases[] = {
      {png.string(), png, std::pair(48, 24)},
      {"themed", tree.user() / "icons/hicolor/48x48/apps/themed.png", std::pair(48, 48)},
      {"vector", tree.system() / "icons/hicolor/scalable/apps/vector.svg", std::pair(48, 48)},
      {"legacy.png", tree.system() / "pixmaps/legacy.png", std::pair(32, 32)},
      {"missing", std::nullopt, std::nullopt},
      {(tree.root() / "fifo.png").string(), tree.root() / "fifo.png", std::nullopt},
      {"/dev/zero", fs::path("/dev/zero"), std::nullopt},
      {(tree.root() / "big.png").string(), tree.root() / "big.png", std::nullopt},
  };
  XdgListing listing([&] { return tree.folders(); });
  for (const auto& c : cases) {
    EXPECT_EQ(find_icon(c.icon, tree.folders().data), c.file) << c.icon;
    const auto rendered = listing.icon_png({.name = "x", .path = "/x", .icon_file = c.file});
    ASSERT_EQ(rendered.has_value(), c.rendered.has_value()) << c.icon;
    if (!rendered) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, rendered->data(), rendered->size(), nullptr)) << c.icon;
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    EXPECT_EQ(std::pair(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)), *c.rendered) << c.icon;
    g_object_unref(loader);
  }
}

TEST(IconDataUrlTest, FileBytesWhenTheIconCannotBeRendered) {
  XdgTree tree;
  XdgListing listing([&] { return tree.folders(); });
  const std::vector<unsigned char> png_start = {0x89, 0x50, 0x4E, 0x47, 'x', 'y'};
  const std::vector<unsigned char> junk = {'j', 'u', 'n', 'k'};
  struct Case {
    std::string name;
    std::vector<unsigned char> bytes;
    std::optional<std::string> url;
  } cases[] = {
      {"broken.ICO", png_start, "data:image/png;base64,iVBOR3h5"},
      {"junk.ICO", junk, std::nullopt},
      {"junk.ico", junk, "data:image/x-icon;base64,anVuaw=="},
      {"junk.icns", junk, "data:image/icns;base64,anVuaw=="},
      {"junk.png", junk, "data:image/png;base64,anVuaw=="},
      {"junk", junk, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto file = tree.file(c.name, c.bytes);
    EXPECT_EQ(icon_data_url(listing, {.name = "x", .path = "/x", .icon_file = file}), c.url) << c.name;
  }
  EXPECT_EQ(icon_data_url(listing, {.name = "x", .path = "/x", .icon_file = std::nullopt}), std::nullopt);
  const auto good = tree.file("good.ICO", testing::png_bytes(8, 8));
  const auto url = icon_data_url(listing, {.name = "x", .path = "/x", .icon_file = good});
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->starts_with("data:image/png;base64,iVBOR")) << *url;
}

}  // namespace
}  // namespace mq::applications
