/*
 * Finds desktop entries in the data folders, turns them into applications and renders their icons.
 * A rescan asks for the search folders anew, walks them in order of precedence, and passes each
 * entry through parsing, program lookup and icon lookup before replacing the stored list at the
 * end. Icons are only located then; icon_png() reads and renders the file each time it is called.
 * Entry files and icons are both read through read_icon_file(), so one size bound and one file
 * type check cover both.
 */
#include "applications/listing.hpp"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "applications/desktop_entry.hpp"

namespace mq::applications {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

// Only A to Z change, which leaves the bytes of multi-byte UTF-8 characters intact.
std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::optional<std::string> read_small_text(const fs::path& path) {
  auto bytes = read_icon_file(path);  // entries are small regular files too
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// Size folders of a theme in the order we prefer them.
std::vector<fs::path> size_folders(const fs::path& theme) {
  static const std::vector<std::string> preferred = {"48x48", "64x64", "32x32", "96x96", "128x128", "256x256",
                                                     "scalable"};
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(theme, ec)) {
    if (e.is_directory(ec)) found.push_back(e.path());
  }
  const auto rank = [&](const fs::path& p) {
    const auto it = std::find(preferred.begin(), preferred.end(), p.filename().string());
    // An unlisted size ranks 7, behind "scalable" at 6, and such sizes are ordered among
    // themselves by name. The name makes the order independent of how the folder is read.
    return std::pair(static_cast<std::size_t>(it - preferred.begin()), p.filename().string());
  };
  std::sort(found.begin(), found.end(), [&](const fs::path& a, const fs::path& b) { return rank(a) < rank(b); });
  return found;
}

std::optional<fs::path> file_with_extension(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  for (const char* ext : {".png", ".svg", ".xpm"}) {
    // The extension is appended rather than replaced, so "org.gnome.Maps" becomes
    // "org.gnome.Maps.png" and does not lose ".Maps".
    const auto candidate = folder / (name + ext);
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

SearchFolders SearchFolders::from_environment() {
  SearchFolders f;
  // The user's folder goes in first because earlier folders win, both for entry ids and for icons.
  if (auto home = absolute_env("XDG_DATA_HOME")) {
    f.data.push_back(*home);
  } else if (auto user = absolute_env("HOME")) {
    f.data.push_back(*user / ".local/share");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  // An empty variable counts as unset, as the standard default then applies.
  std::string_view list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    const auto colon = list.find(':');
    const auto dir = list.substr(0, colon);
    list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
    if (!dir.empty() && dir.front() == '/') f.data.emplace_back(dir);
  }
  const char* path = std::getenv("PATH");
  // Unlike the data folders, a PATH that is set but empty stays empty, and then no bare program
  // name is found.
  f.path = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  return f;
}

XdgListing::XdgListing(std::function<SearchFolders()> folders) : folders_(std::move(folders)) {}

base::Result<void, std::string> XdgListing::rescan() {
  const SearchFolders folders = folders_();
  std::set<std::string> seen;  // desktop file ids, the first folder's wins
  std::vector<InstalledApp> found;
  for (const auto& data : folders.data) {
    const fs::path root = data / "applications";
    std::error_code ec;
    std::vector<fs::path> files;
    // The error_code forms keep a missing or unreadable folder from throwing; the walk just ends,
    // keeping the files found so far.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".desktop") files.push_back(it->path());
    }
    // Folder order is unspecified, so sorting fixes which file wins when two in one root share an
    // id: "a/b.desktop" and "a-b.desktop" both become "a-b.desktop", and the first sorts ahead.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::string id = file.lexically_relative(root).string();
      std::replace(id.begin(), id.end(), '/', '-');
      // The id is claimed before the file is read, so even an unreadable or rejected entry hides
      // those of later folders.
      if (!seen.insert(id).second) continue;
      const auto text = read_small_text(file);
      if (!text) continue;
      const auto entry = parse_desktop_entry(*text);
      if (!entry || entry->type != "Application" || entry->name.empty() || entry->hidden || entry->no_display) {
        continue;
      }
      // The entry file is the starting value of the path; it is replaced only when Exec splits and
      // its program resolves.
      InstalledApp app{.name = entry->name, .path = file, .icon_file = std::nullopt};
      if (entry->exec) {
        if (auto args = split_exec(*entry->exec)) {
          if (auto program = resolve_program(args->front(), folders.path)) app.path = *program;
        }
      }
      // find_icon() looks at the first character, so an empty value must not reach it.
      if (entry->icon && !entry->icon->empty()) app.icon_file = find_icon(*entry->icon, folders.data);
      found.push_back(std::move(app));
    }
  }
  // Stable, so names equal but for case keep the precedence order of their folders.
  std::stable_sort(found.begin(), found.end(), [](const InstalledApp& a, const InstalledApp& b) {
    return lower_ascii(a.name) < lower_ascii(b.name);
  });
  // Replaced in one move after the scan is complete; the list is never built up in place.
  apps_ = std::move(found);
  return {};
}

std::vector<InstalledApp> XdgListing::apps() const { return apps_; }

std::optional<std::vector<unsigned char>> XdgListing::icon_png(const InstalledApp& app) const {
  if (!app.icon_file) return std::nullopt;
  const auto bytes = read_icon_file(*app.icon_file);
  if (!bytes) return std::nullopt;
  return render_png(*bytes);
}

std::optional<fs::path> find_icon(const std::string& icon, const std::vector<fs::path>& data) {
  std::error_code ec;
  // `icon` must not be empty here.
  if (icon.front() == '/') {
    if (fs::exists(icon, ec)) return fs::path(icon);
    return std::nullopt;
  }
  if (icon.find('/') != std::string::npos) return std::nullopt;
  std::string name = icon;
  for (const char* ext : {".png", ".svg", ".xpm"}) {
    // Some entries write "firefox.png" where a bare name is expected. The length test keeps a name
    // that is only an extension from becoming empty.
    if (name.size() > 4 && name.ends_with(ext)) name.resize(name.size() - 4);
  }
  for (const auto& base : data) {
    // The data folder outranks the size: a 256x256 icon in the user's folder is chosen over a
    // 48x48 one in a system folder.
    for (const auto& size : size_folders(base / "icons/hicolor")) {
      std::vector<fs::path> categories;
      for (const auto& e : fs::directory_iterator(size, ec)) {
        if (e.is_directory(ec)) categories.push_back(e.path());
      }
      std::sort(categories.begin(), categories.end(), [](const fs::path& a, const fs::path& b) {
        // False sorts before true, so "apps" comes first and the other categories follow by path.
        return std::pair(a.filename() != "apps", a) < std::pair(b.filename() != "apps", b);
      });
      for (const auto& category : categories) {
        if (auto file = file_with_extension(category, name)) return file;
      }
    }
  }
  // Reached only after the themes of all data folders have failed.
  for (const auto& base : data) {
    if (auto file = file_with_extension(base / "pixmaps", name)) return file;
  }
  return std::nullopt;
}

std::optional<std::vector<unsigned char>> read_icon_file(const fs::path& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<unsigned char>> out;
  struct stat st {};
  // The checks use the open descriptor, so they hold for the very file that is read, even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= kMaxIconBytes) {
    // The spare byte reveals growth: a file of exactly 1,048,576 bytes gets a buffer of 1,048,577,
    // and filling that means it has passed the bound. An empty file gives an empty vector, not
    // none.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0 || (got += static_cast<std::size_t>(n)) == bytes.size()) break;
    }
    if (got <= kMaxIconBytes) {  // a file that grew past the bound is refused
      bytes.resize(got);
      out = std::move(bytes);
    }
  }
  ::close(fd);
  return out;
}

std::optional<std::vector<unsigned char>> render_png(const std::vector<unsigned char>& image) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer) {
                     if (w <= kIconSize && h <= kIconSize) return;
                     // The signal arrives once the dimensions are known, in time to choose the
                     // decoded size. An image of 256 x 128 gets scale 0.1875 and becomes 48 x 24;
                     // smaller ones are not enlarged. The floor of 1 keeps a very thin image from
                     // getting a side of 0.
                     const double scale = static_cast<double>(kIconSize) / std::max(w, h);
                     gdk_pixbuf_loader_set_size(l, std::max(1, static_cast<int>(w * scale)),
                                                std::max(1, static_cast<int>(h * scale)));
                   }),
                   nullptr);
  std::optional<std::vector<unsigned char>> out;
  const bool read = gdk_pixbuf_loader_write(loader, image.data(), image.size(), nullptr) != FALSE;
  // Closing completes the decoding, so a truncated image may fail only here; both results must be
  // good.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
  // The pixbuf belongs to the loader, so it is not released separately and must be used before the
  // loader's unref below.
  GdkPixbuf* pixbuf = read && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  gchar* png = nullptr;
  gsize size = 0;
  if (pixbuf != nullptr && gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", nullptr, nullptr) != FALSE) {
    out.emplace(reinterpret_cast<unsigned char*>(png), reinterpret_cast<unsigned char*>(png) + size);
  }
  g_free(png);
  g_object_unref(loader);
  return out;
}

}  // namespace mq::applications
