#include "platform/x11/window_activation.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <optional>
#include <vector>

namespace mq::platform::x11 {

struct X11WindowActivation::Atoms {
  Atom client_list_stacking;
  Atom wm_pid;
  Atom wm_state;
  Atom net_wm_state;
  Atom net_wm_state_hidden;
  Atom active_window;
  Atom stamp;
  bool xres = false;  // the server speaks X-Resource 1.2 (client ids)
};

namespace {

// The 32-bit items of a property (Xlib hands them over as longs), or none.
std::optional<std::vector<unsigned long>> long_property(Display* display, Window window, Atom property, Atom type) {
  Atom actual_type = 0;
  int actual_format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actual_type, &actual_format, &count,
                         &after, &data) != Success) {
    return std::nullopt;
  }
  std::optional<std::vector<unsigned long>> items;
  if (data != nullptr && actual_type == type && actual_format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    items.emplace(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

std::optional<std::uint32_t> resource_pid(Display* display, Window window) {
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* ids = nullptr;
  if (XResQueryClientIds(display, 1, &spec, &count, &ids) != Success) return std::nullopt;
  std::optional<std::uint32_t> pid;
  for (long i = 0; i < count && !pid; ++i) {
    if (XResGetClientIdType(&ids[i]) == XRES_CLIENT_ID_PID) {
      const pid_t found = XResGetClientPid(&ids[i]);
      if (found > 0) pid = static_cast<std::uint32_t>(found);
    }
  }
  XResClientIdsDestroy(count, ids);
  return pid;
}

}  // namespace

base::Result<std::unique_ptr<X11WindowActivation>, std::string> X11WindowActivation::open(
    const std::string& display_name) {
  MQ_TRY(auto connection, Connection::open(display_name));
  Display* display = connection->display();
  auto atoms = std::make_unique<Atoms>();
  const char* names[] = {"_NET_CLIENT_LIST_STACKING", "_NET_WM_PID", "WM_STATE", "_NET_WM_STATE",
                         "_NET_WM_STATE_HIDDEN", "_NET_ACTIVE_WINDOW", "_MQ_SERVER_TIME"};
  Atom values[std::size(names)];
  XInternAtoms(display, const_cast<char**>(names), std::size(names), False, values);
  *atoms = {values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  atoms->xres = XResQueryExtension(display, &event_base, &error_base) &&
                XResQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));

  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window stamp_window = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, CopyFromParent,
                                            InputOnly, CopyFromParent, CWEventMask, &attributes);
  ErrorTrap trap(*connection);
  MQ_TRY_VOID(trap.sync());
  return std::unique_ptr<X11WindowActivation>(
      new X11WindowActivation(std::move(connection), std::move(atoms), stamp_window));
}

X11WindowActivation::X11WindowActivation(std::unique_ptr<Connection> connection, std::unique_ptr<Atoms> atoms,
                                         unsigned long stamp_window)
    : connection_(std::move(connection)), atoms_(std::move(atoms)), stamp_window_(stamp_window) {}

X11WindowActivation::~X11WindowActivation() {
  ErrorTrap trap(*connection_);
  XDestroyWindow(connection_->display(), stamp_window_);
  (void)trap.sync();
}

unsigned long X11WindowActivation::server_time() {
  Display* display = connection_->display();
  XChangeProperty(display, stamp_window_, atoms_->stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
  // After the round trip the notice is already queued.
  XSync(display, False);
  XEvent event;
  if (XCheckTypedWindowEvent(display, stamp_window_, PropertyNotify, &event)) return event.xproperty.time;
  return CurrentTime;
}

Activation X11WindowActivation::activate_process_window(std::uint32_t process_id) {
  std::lock_guard lock(mutex_);
  Display* display = connection_->display();
  const Window root = DefaultRootWindow(display);
  ErrorTrap trap(*connection_);

  const auto stacking = long_property(display, root, atoms_->client_list_stacking, XA_WINDOW);
  if (!stacking) return Activation::NoWindow;
  for (auto it = stacking->rbegin(); it != stacking->rend(); ++it) {
    const Window window = *it;
    // A window that vanishes while it is read fails its requests: it is
    // passed over.
    ErrorTrap window_trap(*connection_);
    std::optional<std::uint32_t> owner;
    if (auto pid = long_property(display, window, atoms_->wm_pid, XA_CARDINAL); pid && !pid->empty()) {
      owner = static_cast<std::uint32_t>(pid->front());
    } else if (atoms_->xres) {
      owner = resource_pid(display, window);
    }
    if (owner != process_id) continue;

    const auto wm_state = long_property(display, window, atoms_->wm_state, atoms_->wm_state);
    const auto net_state = long_property(display, window, atoms_->net_wm_state, XA_ATOM);
    bool minimised = wm_state && !wm_state->empty() && wm_state->front() == IconicState;
    if (net_state) {
      for (unsigned long state : *net_state) minimised = minimised || state == atoms_->net_wm_state_hidden;
    }
    XWindowAttributes attributes{};
    const bool viewable = XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    if (!window_trap.sync() || !(minimised || viewable)) continue;

    if (minimised) XMapWindow(display, window);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = atoms_->active_window;
    message.xclient.format = 32;
    message.xclient.data.l[0] = 2;  // a pager's request: the manager honours it
    message.xclient.data.l[1] = static_cast<long>(server_time());
    message.xclient.data.l[2] = 0;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    return window_trap.sync() ? Activation::Requested : Activation::Refused;
  }
  return Activation::NoWindow;
}

}  // namespace mq::platform::x11
