#include "platform/x11/foreground_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <optional>
#include <vector>

#include "platform/process_identity.hpp"
#include "text/unicode.hpp"

namespace mq::platform::x11 {
namespace {

using Lookup = base::Result<std::optional<unsigned long>, std::string>;

std::string failed(std::string_view what, ErrorTrap& trap) {
  if (trap.error()) return std::string(what) + ": " + trap.error()->debug_string();
  return std::string(what) + " failed";
}

// Whether the request failed because its window is gone: windows close
// between any two requests, and a window manager may name one it has not
// yet replaced. A vanished window is no window, not a failure.
bool vanished(const ErrorTrap& trap) { return trap.error() && trap.error()->error_code == BadWindow; }

// The one 32-bit item of `window`'s property `property`, of type `type`;
// none when the window has no such property, or no longer exists.
Lookup read_cardinal(Connection& connection, Window window, Atom property, Atom type) {
  ErrorTrap trap(connection);
  Atom actual_type = 0;
  int actual_format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(connection.display(), window, property, 0, 1, False, type, &actual_type,
                                        &actual_format, &count, &remaining, &data);
  if (vanished(trap)) return std::optional<unsigned long>();
  if (status != Success || trap.error()) {
    if (data != nullptr) XFree(data);
    return base::unexpected(failed("reading a window property", trap));
  }
  std::optional<unsigned long> value;
  // Xlib hands 32-bit items over as longs.
  if (actual_type == type && actual_format == 32 && count == 1) value = *reinterpret_cast<unsigned long*>(data);
  if (data != nullptr) XFree(data);
  return value;
}

base::Result<bool, std::string> has_property(Connection& connection, Window window, Atom property) {
  ErrorTrap trap(connection);
  Atom actual_type = 0;
  int actual_format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(connection.display(), window, property, 0, 0, False, AnyPropertyType,
                                        &actual_type, &actual_format, &count, &remaining, &data);
  if (data != nullptr) XFree(data);
  if (vanished(trap)) return false;
  if (status != Success || trap.error()) return base::unexpected(failed("reading a window property", trap));
  return actual_type != 0;
}

// The window that holds the input focus, walked up to the application's
// top-level window; none when the focus is on nothing or on the root.
base::Result<std::optional<Window>, std::string> focused_top_level(Connection& connection, Atom wm_state) {
  Display* display = connection.display();
  ErrorTrap trap(connection);
  Window focus = 0;
  int revert_to = 0;
  XGetInputFocus(display, &focus, &revert_to);
  if (trap.error()) return base::unexpected(failed("reading the input focus", trap));
  const Window root = DefaultRootWindow(display);
  if (focus == 0 || focus == PointerRoot || focus == root) return std::optional<Window>();

  // From the focus up to the child of the root.
  std::vector<Window> path{focus};
  for (;;) {
    Window parent = 0, found_root = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    const Status status = XQueryTree(display, path.back(), &found_root, &parent, &children, &count);
    if (vanished(trap)) return std::optional<Window>();
    if (!status || trap.error()) return base::unexpected(failed("walking up from the focus", trap));
    if (children != nullptr) XFree(children);
    if (parent == found_root || parent == 0) break;
    path.push_back(parent);
  }
  // Below a window manager's frame the client window carries WM_STATE; with
  // no window manager nothing does, and the child of the root is the client.
  for (auto window = path.rbegin(); window != path.rend(); ++window) {
    MQ_TRY(const bool managed, has_property(connection, *window, wm_state));
    if (managed) return std::optional<Window>(*window);
  }
  return std::optional<Window>(path.back());
}

// The class part of the window's WM_CLASS; none without it.
base::Result<std::optional<std::string>, std::string> class_name(Connection& connection, Window window) {
  ErrorTrap trap(connection);
  XClassHint hint{};
  const bool found = XGetClassHint(connection.display(), window, &hint) != 0;
  std::optional<std::string> name;
  if (found) {
    if (hint.res_class != nullptr && *hint.res_class != '\0') {
      name = text::utf8_lossy(hint.res_class);
    } else if (hint.res_name != nullptr && *hint.res_name != '\0') {
      name = text::utf8_lossy(hint.res_name);
    }
  }
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  if (vanished(trap)) return std::optional<std::string>();
  if (trap.error()) return base::unexpected(failed("reading WM_CLASS", trap));
  return name;
}

}  // namespace

base::Result<Connection*, std::string> X11ForegroundWindow::connection() {
  if (connection_ && !connection_->lost()) return connection_.get();
  connection_.reset();
  MQ_TRY(auto opened, Connection::open(display_name_));
  const char* names[] = {"_NET_ACTIVE_WINDOW", "_NET_WM_PID", "WM_STATE"};
  Atom atoms[3] = {};
  ErrorTrap trap(*opened);
  if (!XInternAtoms(opened->display(), const_cast<char**>(names), 3, False, atoms) || trap.error()) {
    return base::unexpected(failed("interning the window atoms", trap));
  }
  atoms_ = {atoms[0], atoms[1], atoms[2]};
  connection_ = std::move(opened);
  return connection_.get();
}

base::Result<ActiveWindow, std::string> X11ForegroundWindow::active_window() {
  std::lock_guard lock(mutex_);
  MQ_TRY(Connection * connection, this->connection());
  Display* display = connection->display();

  MQ_TRY(const auto active,
         read_cardinal(*connection, DefaultRootWindow(display), atoms_.net_active_window, XA_WINDOW));
  std::optional<Window> window;
  if (active) {
    if (*active != 0) window = *active;
  } else {
    MQ_TRY(window, focused_top_level(*connection, atoms_.wm_state));
  }
  if (!window) return ActiveWindow{};

  MQ_TRY(const auto pid, read_cardinal(*connection, *window, atoms_.net_wm_pid, XA_CARDINAL));
  if (!pid || *pid == 0 || *pid > UINT32_MAX) return ActiveWindow{};
  const auto process_id = static_cast<std::uint32_t>(*pid);
  auto process = identify_process(process_id);
  if (!process) return ActiveWindow{};
  MQ_TRY(auto name, class_name(*connection, *window));
  return ActiveWindow{name.value_or(process->exec_name), std::move(process->exec_name), std::move(process->path),
                      process_id};
}

}  // namespace mq::platform::x11
