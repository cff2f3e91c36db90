// The desktop services of platform/desktop.hpp over GTK 3, GIO and GDK.
//
// - GtkSystemTheme: the GNOME "color-scheme" setting when the desktop has
//   it and it says "prefer-dark" or "prefer-light"; else GTK's own settings
//   (gtk-application-prefer-dark-theme, then a theme name ending in "-dark").
// - GtkSaveDialog, GtkOpenDialog: GtkFileChooserNative (the desktop
//   portal's dialog where there is one), modal, with no title of their own
//   and no starting folder; the save dialog with the suggested name and a
//   question before it replaces a file. A filter's extensions match in any
//   case ("*.[pP][nN][gG]"): GTK's patterns alone would hide "IMG.PNG".
// - XdgFileManager: "xdg-open <folder>", not waited for (`xdg_open` opens
//   any path or address so).
// - GdkMonitors: GDK's monitors, in physical pixels with their scale; the
//   cursor of the default seat.
// - GdkScaleWatch: GDK's window scale (GDK_SCALE, or the desktop's
//   XSettings), the factor windows are placed by, reported at once and on
//   every change of GDK's monitors or their scale.
//
// Thread-safety: GtkSystemTheme and the dialogs on the GTK thread only;
// XdgFileManager from any thread; GdkMonitors from any thread (the work is
// carried to the GTK thread, which must then run its loop); GdkScaleWatch
// made and destroyed on the GTK thread, which reports there.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop.hpp"

namespace mq::platform::gtk {

class GtkSystemTheme : public SystemTheme {
 public:
  base::Result<bool, std::string> apps_use_light_theme() override;
};

class GtkSaveDialog : public SaveDialog {
 public:
  using SaveDialog::ask;
  std::optional<std::filesystem::path> ask(std::string_view suggested_name,
                                           std::span<const FileFilter> filters) override;
};

class GtkOpenDialog : public OpenDialog {
 public:
  std::optional<std::filesystem::path> ask(std::span<const FileFilter> filters) override;
};

// The GTK file name pattern of one extension, in any case: "png" →
// "*.[pP][nN][gG]"; glob characters in it match only themselves.
std::string any_case_pattern(std::string_view extension);

// Starts "xdg-open <target>" and does not wait for it; GLib reaps the child.
base::Result<void, std::string> xdg_open(const std::string& target);

class XdgFileManager : public FileManager {
 public:
  base::Result<void, std::string> open_folder(const std::filesystem::path& folder) override;
};

// Made on the GTK thread, which it then hands its work to.
class GdkMonitors : public Monitors {
 public:
  GdkMonitors() : gtk_thread_(std::this_thread::get_id()) {}
  std::optional<Monitor> under_cursor() override;
  base::Result<std::vector<Monitor>, std::string> all() override;
  std::optional<std::pair<double, double>> cursor() override;

 private:
  std::thread::id gtk_thread_;
};

// Calls `on_scale` with the window scale now and after each change, until
// destroyed.
class GdkScaleWatch {
 public:
  explicit GdkScaleWatch(std::function<void(int)> on_scale);
  ~GdkScaleWatch();
  GdkScaleWatch(const GdkScaleWatch&) = delete;
  GdkScaleWatch& operator=(const GdkScaleWatch&) = delete;

 private:
  void report();
  void watch_monitors();

  std::function<void(int)> on_scale_;
  std::vector<void*> watched_;  // the GdkMonitors whose scale is watched, each referenced
};

}  // namespace mq::platform::gtk
