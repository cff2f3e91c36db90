#include "platform/x11/window_activation.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <optional>
#include <vector>

#include "platform/x11/window_properties.hpp"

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
  atoms->xres = has_client_ids(display);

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
    if (window_process_id(display, window, atoms_->wm_pid, atoms_->xres) != process_id) continue;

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
