// The installed applications of this desktop: the application entries under
// the XDG data folders, and their icons.
//
// A rescan reads every "applications/" folder (any depth) of
// $XDG_DATA_HOME, then of each $XDG_DATA_DIRS folder; an entry's id is its
// path below "applications/" with '/' as '-', and the first folder holding
// an id wins, so a user's own copy hides the system's, and a hidden one
// (Hidden or NoDisplay) hides both. Only "Application" entries with a name
// count. An application's path is its Exec program, resolved through PATH
// and every symbolic link so that it equals the running program's
// /proc/<pid>/exe; the entry file itself when the program cannot be found.
//
// Icons: an absolute Icon path, else the name looked up in the hicolor theme
// of the data folders (48x48 first, then nearby sizes, then scalable) and
// in their "pixmaps" folders. Icon files are read only when they are regular
// files of at most 1 MiB. Rendering goes through GdkPixbuf (SVG through
// librsvg's loader), at most 48 x 48, encoded as PNG.
//
// Thread-safety: an XdgListing is not synchronised (its owner locks it);
// the free functions may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace mq::applications {

inline constexpr std::uintmax_t kMaxIconBytes = 1u << 20;
inline constexpr int kIconSize = 48;

struct InstalledApp {
  std::string name;
  std::filesystem::path path;                      // the program, or the entry file
  std::optional<std::filesystem::path> icon_file;  // found on disk
  friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

// The platform's application listing, as the application list uses it.
class AppListing {
 public:
  virtual ~AppListing() = default;
  // Finds the applications anew; fails with a text.
  virtual base::Result<void, std::string> rescan() = 0;
  // What the last rescan found, by name; empty before the first.
  virtual std::vector<InstalledApp> apps() const = 0;
  // The application's icon rendered and encoded as PNG; none when it cannot
  // be made.
  virtual std::optional<std::vector<unsigned char>> icon_png(const InstalledApp& app) const = 0;
};

// Where the listing looks, from the environment: the data folders in order
// of precedence, and PATH.
struct SearchFolders {
  std::vector<std::filesystem::path> data;
  std::string path;
  static SearchFolders from_environment();
};

class XdgListing : public AppListing {
 public:
  explicit XdgListing(std::function<SearchFolders()> folders = SearchFolders::from_environment);

  base::Result<void, std::string> rescan() override;
  std::vector<InstalledApp> apps() const override;
  std::optional<std::vector<unsigned char>> icon_png(const InstalledApp& app) const override;

 private:
  std::function<SearchFolders()> folders_;
  std::vector<InstalledApp> apps_;
};

// The file of an Icon value: the path itself when absolute, else the themed
// or pixmaps file of that name in `data` folders; none when there is none.
std::optional<std::filesystem::path> find_icon(const std::string& icon, const std::vector<std::filesystem::path>& data);

// The bytes of a regular file of at most kMaxIconBytes; none for anything
// else (a FIFO, a device, a folder, a larger file) or a failed read.
std::optional<std::vector<unsigned char>> read_icon_file(const std::filesystem::path& path);

// An image file's bytes rendered at most kIconSize square and encoded as
// PNG; none when GdkPixbuf cannot read them.
std::optional<std::vector<unsigned char>> render_png(const std::vector<unsigned char>& image);

}  // namespace mq::applications
