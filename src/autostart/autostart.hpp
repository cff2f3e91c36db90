// "Launch at Startup": the program's entry in the desktop's autostart folder,
// $XDG_CONFIG_HOME/autostart/com.mirabelquill.pro.desktop (~/.config when
// XDG_CONFIG_HOME is unset or relative), which the desktop session starts
// when the user signs in (the XDG Autostart convention).
//
// Writing the entry puts a complete file in place at once: a temporary file
// in the same folder, synced, then renamed over the old one, so a session
// that starts meanwhile reads the old entry or the new one. The entry counts
// as on when it exists, is a desktop entry, and neither `Hidden=true` nor
// `X-GNOME-Autostart-enabled=false` turns it off (the desktop's own settings
// write the latter).
//
// Thread-safety: an AutostartEntry is a pair of paths; calls touch only the
// file system. Concurrent `set` calls end with one of the two entries.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mq::autostart {

// The entry's file name stem: the application's identifier.
inline constexpr std::string_view kAppId = "com.mirabelquill.pro";

class AutostartEntry {
 public:
  // The entry `file`, starting `program` when on.
  AutostartEntry(std::filesystem::path file, std::filesystem::path program);

  // This process's entry: the file above, and as the program the running
  // AppImage (APPIMAGE) when there is one, else this process's executable.
  static AutostartEntry for_this_process();

  const std::filesystem::path& file() const { return file_; }

  // Whether the desktop will start the program at sign-in.
  bool enabled() const;

  // Writes the entry (creating the autostart folder) or removes it; a
  // missing entry is already off. The error text names the file and the
  // reason; nothing is left half-written.
  base::Result<void, std::string> set(bool on) const;

 private:
  std::filesystem::path file_;
  std::filesystem::path program_;
};

// The entry's text starting `program`; an error when the path cannot be
// written into an Exec line (a line break in it).
base::Result<std::string, std::string> entry_text(const std::filesystem::path& program);

}  // namespace mq::autostart
