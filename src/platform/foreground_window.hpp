// The window-information facility: which application owns the window in the
// foreground right now.
//
// Every call asks the desktop afresh; nothing is cached, since the answer
// must describe the moment of the call. "No foreground window" and "a window
// whose process cannot be identified" are answers, not failures: both give
// the unidentified record (process id 0, empty texts). A failure is the
// facility itself not working (no display, a window that vanished while it
// was read), with a text that says why.
//
// Thread-safety: an implementation may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.hpp"

namespace mq::platform {

// The application of the foreground window.
struct ActiveWindow {
  std::string name;       // the application's display name
  std::string exec_name;  // the executable's file name
  std::string path;       // the executable's full path; empty when it cannot be read
  std::uint32_t process_id = 0;  // 0: the process is unidentified

  friend bool operator==(const ActiveWindow&, const ActiveWindow&) = default;
};

class ForegroundWindow {
 public:
  virtual ~ForegroundWindow() = default;

  // The foreground window's application (see the file comment).
  virtual base::Result<ActiveWindow, std::string> active_window() = 0;
};

}  // namespace mq::platform
