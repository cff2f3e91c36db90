// Bringing an application's window to the front by the application's
// process id: the focus return of the search, clipboard and fill-in windows.
//
// Of the process's top-level windows, the topmost one that is shown or
// minimised is taken (owned, tool and dialog windows alike); a minimised
// one is restored first; then the desktop is asked to activate it. The
// desktop may still decline, and the switch happens on its own time: a
// caller that must know watches the foreground window.
//
// Thread-safety: an implementation may be called from any thread.
#pragma once

#include <cstdint>

namespace mq::platform {

enum class Activation {
  Requested,  // the window was found and its activation asked for
  NoWindow,   // the process shows no window (or has ended)
  Refused,    // the desktop refused the request
};

class WindowActivation {
 public:
  virtual ~WindowActivation() = default;

  virtual Activation activate_process_window(std::uint32_t process_id) = 0;
};

}  // namespace mq::platform
