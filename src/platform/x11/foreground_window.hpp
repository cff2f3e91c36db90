// The foreground window on X11, and the process behind it.
//
// The foreground window is the one the window manager names in the root
// window's _NET_ACTIVE_WINDOW. Without a window manager that keeps it, it is
// the window holding the input focus, walked up to its top-level window (the
// one carrying WM_STATE below a frame, else the child of the root). Its
// process comes from _NET_WM_PID; the executable from the process
// (process_identity.hpp); the display name from the window's WM_CLASS, its
// class part ("XTerm", "Firefox"), since X has no file description: the
// class names the application, not the window. A window without WM_CLASS
// is named by its executable.
//
// A window without _NET_WM_PID, or whose process id names no running
// process, is unidentified (process id 0, empty texts), as is "no foreground
// window" (no active window, focus on nothing or on the root, or a window
// that is gone by the time it is read: openbox goes on naming a closed
// window as active until another one takes the focus).
//
// A lookup takes three round trips on the usual path (the active window,
// its process id, its class); the connection is opened by the first lookup
// and again after the server was lost.
//
// Thread-safety: `active_window` may be called from any thread; lookups are
// serialised on the object's one connection.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/foreground_window.hpp"
#include "platform/x11/connection.hpp"

namespace mq::platform::x11 {

class X11ForegroundWindow final : public ForegroundWindow {
 public:
  // The foreground window of `display_name` ($DISPLAY when empty).
  explicit X11ForegroundWindow(std::string display_name = {}) : display_name_(std::move(display_name)) {}

  base::Result<ActiveWindow, std::string> active_window() override;

 private:
  struct Atoms {
    unsigned long net_active_window = 0;
    unsigned long net_wm_pid = 0;
    unsigned long wm_state = 0;
  };

  // A live connection with its atoms, opening one when needed.
  base::Result<Connection*, std::string> connection();

  std::mutex mutex_;
  std::string display_name_;
  std::unique_ptr<Connection> connection_;
  Atoms atoms_;
};

}  // namespace mq::platform::x11
