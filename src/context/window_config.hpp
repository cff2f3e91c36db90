// How one window of the program looks and what it shows.
//
// The five windows of the application description are WindowConfigs, and so
// is every window the program creates at run time (capture, toast, editors,
// pins, sign-in). Sizes and positions are logical pixels; the shell scales
// them by the monitor's factor. Every member not set keeps the default below.
//
// Thread-safety: plain values.
#pragma once

#include <optional>
#include <string>

namespace mq::context {

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

// What a window's web view shows.
enum class WindowContent {
  // The embedded front end: pages of the page protocol, with the command
  // bridge and the asset protocol.
  App,
  // Someone else's page (a sign-in provider): no bridge, no asset protocol.
  External,
};

struct WindowConfig {
  std::string label{};
  // For App content an address inside the embedded front end: "index.html",
  // "/#/settings", "index.html#/toast?action=...". For External content an
  // absolute https address.
  std::string url{};
  WindowContent content = WindowContent::App;
  std::string title{};
  LogicalSize size{800, 600};
  std::optional<LogicalSize> min_size{};
  // The outer top-left corner; none leaves the placement to `center` or to
  // the window manager.
  std::optional<LogicalPosition> position{};
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  // Needs an RGBA visual and a compositor; without them the window is opaque.
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  // The window manager draws frames and shadows on X11; kept for the record.
  bool shadow = true;
  // Off: files dropped on the window reach the page's own drag-and-drop
  // events. The shell takes no drops for itself, so on and off behave alike.
  bool drag_drop_enabled = true;
  // Whether the window takes the keyboard focus when it is shown.
  bool focus = true;
  bool visible_on_all_workspaces = false;

  friend bool operator==(const WindowConfig&, const WindowConfig&) = default;
};

}  // namespace mq::context
