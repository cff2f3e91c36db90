// Connections to the X server that no X failure can end the process with.
//
// Xlib's default handlers exit the process on any protocol error and on a
// lost connection. Every X connection of ours is a `Connection`:
// - a protocol error (BadWindow, BadValue, BadAccess, ...) is recorded by the
//   `ErrorTrap` that the thread making the request holds for that connection,
//   so the call in progress can answer it as a failure. Errors are
//   asynchronous: `ErrorTrap::sync` waits for the server to answer every
//   request sent so far (XSync) wherever the outcome matters. An error that
//   no trap claims goes to the handler another toolkit (GDK) installed
//   before or after ours, if any, or else to the log;
// - a lost server marks the connection `lost()`; from then on its requests
//   do nothing and every `sync` fails. Closing a lost connection leaves its
//   Xlib state alone (see ~Connection). Connections that are not ours keep
//   Xlib's behaviour (the process ends), or end the process the program's
//   way (`end_process_on_loss`).
//
// Xlib is made thread-safe (XInitThreads) before the first connection opens.
// Still, each thread keeps to its own connections, or serialises its use of
// a shared one: one request stream per connection at a time.
//
// Thread-safety: a Connection is used by one thread at a time; `lost()` may
// be read from any thread. An ErrorTrap belongs to the thread that made it
// and must be destroyed there, innermost first.
//
// This header keeps Xlib's own out: its macros (None, Bool, KeyPress, ...)
// break other headers included after it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"

// Xlib's connection type, as Xlib.h declares it.
typedef struct _XDisplay Display;

namespace mq::platform::x11 {

// One protocol error as the server reported it.
struct XErrorInfo {
  int error_code = 0;    // BadWindow, BadValue, ... or an extension's code
  int request_code = 0;  // the failed request's major opcode
  int minor_code = 0;    // its minor opcode, for extension requests
  unsigned long resource = 0;
  std::string text;  // Xlib's description of error_code

  // "BadWindow (invalid Window parameter), request 8.0, resource 0x1234".
  std::string debug_string() const;
};

class Connection {
 public:
  // Opens `display_name`, or $DISPLAY when it is empty. Fails with a
  // message naming the display.
  static base::Result<std::unique_ptr<Connection>, std::string> open(const std::string& display_name = {});

  // Closes the connection. A lost one is not handed to XCloseDisplay: Xlib
  // leaves its lock with the thread that met the loss, which may have ended
  // since, so closing would wait for ever. Its socket is closed and its
  // Xlib state kept, unused, until the process ends.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  bool lost() const { return lost_.load(std::memory_order_acquire); }

 private:
  explicit Connection(Display* display) : display_(display) {}
  static void on_lost(Display* display, void* connection);

  Display* display_;
  std::atomic<bool> lost_{false};
};

// For a connection that is not ours (the toolkit's): when its server is
// lost, `last_words` runs on the thread that met the loss, then the process
// exits at once with the code it answers. In place of Xlib's exit(1), which
// would skip whatever the program has to close, and of returning to the
// toolkit, which cannot go on without its display. Set it once per
// connection; `last_words` must not wait for the thread it runs on.
void end_process_on_loss(Display* display, std::function<int()> last_words);

class ErrorTrap {
 public:
  explicit ErrorTrap(Connection& connection);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits until the server has handled every request sent so far. Fails
  // with the first error caused by a request made since the trap was set,
  // or with "lost the connection to the X server".
  base::Result<void, std::string> sync();

  // The first error recorded so far, without a round trip.
  const std::optional<XErrorInfo>& error() const { return error_; }

 private:
  friend class ErrorDispatch;  // the process's error handler

  // The innermost trap of this thread set on `display` before the request
  // numbered `serial` was made; null when there is none.
  static ErrorTrap* owner(Display* display, unsigned long serial);

  Connection& connection_;
  unsigned long first_serial_;  // the serial number of the first request the trap covers
  ErrorTrap* outer_;            // the trap this thread held before this one
  std::optional<XErrorInfo> error_;
};

}  // namespace mq::platform::x11
