// The application that had the focus before one of our windows took it: the
// fill-in form, the search and the clipboard windows remember it and give
// it the focus back, so that what they insert lands there.
//
// Thread-safety: an implementation states its own.
#pragma once

#include <chrono>

namespace mq::window {

class LastWindow {
 public:
  virtual ~LastWindow() = default;

  // Remembers the foreground window's process, unless the foreground window
  // is ours or cannot be read.
  virtual void save_last_window_pid() = 0;

  // Brings a window of the remembered process to the foreground, without
  // waiting for the switch; nothing without a remembered process.
  virtual void restore_focus() = 0;

  // restore_focus, then waits until a window of that process has the focus
  // (true) or `timeout` has passed (false).
  virtual bool restore_focus_and_wait(std::chrono::milliseconds timeout) = 0;
};

}  // namespace mq::window
