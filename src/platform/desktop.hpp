// Desktop services of the application core, one interface each:
//
// - SystemTheme: whether the desktop asks applications for a light theme.
// - SaveDialog: the desktop's modal "save as" dialog.
// - OpenDialog: the desktop's modal dialog for opening one file.
// - FileManager: opens a folder in the user's file manager.
// - Monitors: the monitors and the one under the mouse cursor.
//
// Implementations for the desktop live in a folder of their own (gtk/);
// tests use the fakes in tests/fakes/desktop.hpp.
//
// Thread-safety: SystemTheme, SaveDialog and OpenDialog are called on the
// main thread (a dialog keeps it until it closes); FileManager and Monitors
// from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mq::platform {

class SystemTheme {
 public:
  virtual ~SystemTheme() = default;
  // True for light, false for dark; an error text when the desktop says
  // neither.
  virtual base::Result<bool, std::string> apps_use_light_theme() = 0;
};

// A choice of file types a dialog lists: files whose names end in a dot and
// one of the extensions, letters in any case.
struct FileFilter {
  std::string name;                     // "JSON"
  std::vector<std::string> extensions;  // "json", without the dot

  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

class SaveDialog {
 public:
  using Filter = FileFilter;
  virtual ~SaveDialog() = default;
  // The path the user chose, or none when the dialog was cancelled. The
  // filters are offered in their order, the first one chosen. Blocks until
  // the dialog closes.
  virtual std::optional<std::filesystem::path> ask(std::string_view suggested_name,
                                                   std::span<const FileFilter> filters) = 0;
  std::optional<std::filesystem::path> ask(std::string_view suggested_name, const FileFilter& filter) {
    return ask(suggested_name, std::span(&filter, 1));
  }
};

class OpenDialog {
 public:
  virtual ~OpenDialog() = default;
  // The one file the user chose, or none when the dialog was cancelled. The
  // filters are offered in their order, the first one chosen. Blocks until
  // the dialog closes.
  virtual std::optional<std::filesystem::path> ask(std::span<const FileFilter> filters) = 0;
};

class FileManager {
 public:
  virtual ~FileManager() = default;
  // Starts the file manager on `folder` without waiting for it; the error
  // text when it cannot be started.
  virtual base::Result<void, std::string> open_folder(const std::filesystem::path& folder) = 0;
};

// A monitor in physical pixels, with its scale factor (1 when unknown).
struct Monitor {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double scale = 1;

  friend bool operator==(const Monitor&, const Monitor&) = default;
};

class Monitors {
 public:
  virtual ~Monitors() = default;
  // The monitor that holds the mouse cursor; none when the cursor cannot be
  // read or no monitor holds it.
  virtual std::optional<Monitor> under_cursor() = 0;
  // Every monitor, the primary first; an error text when they cannot be read.
  virtual base::Result<std::vector<Monitor>, std::string> all() = 0;
  // The mouse cursor's position in logical pixels (those windows are placed
  // in), or none.
  virtual std::optional<std::pair<double, double>> cursor() = 0;
};

}  // namespace mq::platform
