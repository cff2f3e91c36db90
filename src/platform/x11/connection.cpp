#include "platform/x11/connection.hpp"

#include <X11/Xlib.h>
#include <fmt/format.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/log.hpp"

namespace mq::platform::x11 {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::platform::x11";

thread_local ErrorTrap* t_innermost_trap = nullptr;

// Xlib's own protocol-error handler (it exits), and the handler some other
// toolkit had installed before ours, which keeps getting its errors.
XErrorHandler g_xlib_error_handler = nullptr;
std::atomic<XErrorHandler> g_other_error_handler{nullptr};

XErrorInfo describe(Display* display, const XErrorEvent& event) {
  char text[256] = {};
  XGetErrorText(display, event.error_code, text, sizeof text);
  return {event.error_code, event.request_code, event.minor_code, event.resourceid, text};
}

// A lost server: logged; Xlib then calls the connection's exit handler,
// which for our connections returns instead of exiting.
int on_io_error(Display* display) {
  MQ_WARN(kTarget, "[X11] Lost the connection to the X server {}", DisplayString(display));
  return 0;
}

// Lost connections' Xlib state, kept reachable (not leaked) until the
// process ends, static destructors included: see ~Connection.
std::mutex g_abandoned_mutex;
std::vector<Display*>* const g_abandoned = new std::vector<Display*>;

// The toolkit connections that end the process when lost.
std::mutex g_last_words_mutex;
std::vector<std::pair<Display*, std::function<int()>>> g_last_words;

void end_process(Display* display, void*) {
  std::function<int()> last_words;
  {
    std::lock_guard lock(g_last_words_mutex);
    for (const auto& [known, words] : g_last_words) {
      if (known == display) last_words = words;
    }
  }
  std::_Exit(last_words ? last_words() : 1);
}

}  // namespace

class ErrorDispatch {
 public:
  static int on_x_error(Display* display, XErrorEvent* event) {
    if (ErrorTrap* trap = ErrorTrap::owner(display, event->serial)) {
      if (!trap->error_) trap->error_ = describe(display, *event);
      return 0;
    }
    if (const XErrorHandler other = g_other_error_handler.load()) return other(display, event);
    MQ_WARN(kTarget, "[X11] X error outside any call that checks: {}", describe(display, *event).debug_string());
    return 0;
  }

  static void install_once() {
    static std::once_flag once;
    std::call_once(once, [] {
      XInitThreads();
      // XSetErrorHandler(nullptr) puts Xlib's handler in place, so the next
      // call hands back its address.
      const XErrorHandler installed = XSetErrorHandler(nullptr);
      g_xlib_error_handler = XSetErrorHandler(on_x_error);
      if (installed != g_xlib_error_handler) g_other_error_handler.store(installed);
      XSetIOErrorHandler(on_io_error);
    });
  }

  // Puts our handler back in place when another replaced it since, keeping
  // the replaced one for the errors that are not ours.
  static void reassert() {
    const XErrorHandler previous = XSetErrorHandler(on_x_error);
    if (previous != on_x_error && previous != g_xlib_error_handler) g_other_error_handler.store(previous);
  }
};

std::string XErrorInfo::debug_string() const {
  const std::string what = text.empty() ? fmt::format("X error {}", error_code) : text;
  return fmt::format("{}, request {}.{}, resource {:#x}", what, request_code, minor_code, resource);
}

base::Result<std::unique_ptr<Connection>, std::string> Connection::open(const std::string& display_name) {
  ErrorDispatch::install_once();
  Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (display == nullptr) {
    return base::unexpected(fmt::format("cannot open the X display \"{}\"", XDisplayName(display_name.c_str())));
  }
  std::unique_ptr<Connection> connection(new Connection(display));
  XSetIOErrorExitHandler(display, &Connection::on_lost, connection.get());
  return connection;
}

Connection::~Connection() {
  if (!lost()) {
    XCloseDisplay(display_);
    return;
  }
  MQ_DEBUG(kTarget, "[X11] Leaving a connection to a lost server unclosed");
  ::close(ConnectionNumber(display_));
  std::lock_guard lock(g_abandoned_mutex);
  g_abandoned->push_back(display_);
}

void end_process_on_loss(Display* display, std::function<int()> last_words) {
  ErrorDispatch::install_once();
  {
    std::lock_guard lock(g_last_words_mutex);
    g_last_words.emplace_back(display, std::move(last_words));
  }
  XSetIOErrorExitHandler(display, &end_process, nullptr);
}

void Connection::on_lost(Display*, void* connection) {
  static_cast<Connection*>(connection)->lost_.store(true, std::memory_order_release);
}

ErrorTrap::ErrorTrap(Connection& connection)
    : connection_(connection), first_serial_(NextRequest(connection.display())), outer_(t_innermost_trap) {
  ErrorDispatch::reassert();
  t_innermost_trap = this;
}

ErrorTrap::~ErrorTrap() { t_innermost_trap = outer_; }

base::Result<void, std::string> ErrorTrap::sync() {
  XSync(connection_.display(), False);
  if (connection_.lost()) return base::unexpected(std::string("lost the connection to the X server"));
  if (error_) return base::unexpected(error_->debug_string());
  return {};
}

ErrorTrap* ErrorTrap::owner(Display* display, unsigned long serial) {
  for (ErrorTrap* trap = t_innermost_trap; trap != nullptr; trap = trap->outer_) {
    if (trap->connection_.display() == display && serial >= trap->first_serial_) return trap;
  }
  return nullptr;
}

}  // namespace mq::platform::x11
