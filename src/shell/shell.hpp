// The application shell: the program's windows on GTK 3 and WebKitGTK.
//
// The shell takes the application description and the program's command
// handler. `run` creates the described windows in their order, runs the
// program's start hook once the loop runs, and then serves until `quit`.
// The pages of described windows that start hidden are loaded after the
// first visible window's page has loaded, one after the other, so that they
// do not slow its first paint and are ready before they are first shown
// (showing one loads it at once; events sent to it wait for its page):
//
// - pages of the embedded front end under the page protocol
//   ("mq://localhost/", see protocols.hpp), the security policy with each
//   HTML page;
// - local files under the asset protocol, to our own pages only;
// - the command bridge: a call from a page is answered only when it comes
//   from a window whose label the description owns and whose view shows one
//   of our own pages. Shell commands ("plugin:<family>|<name>") are checked
//   against the window's permission set and answered here; every other call
//   goes to the CommandHandler with the caller's label;
// - events to the pages (EventSink);
// - window events (close requests, focus changes) to the program's handler
//   and to the pages ("window://close-requested" {label},
//   "window://focus-changed" {label, focused}).
//
// A window made at run time may belong to another (transient-for), have a
// handler that decides on each of its navigations, and tell when it has
// gone (WindowLinks): what a sign-in window on someone else's site needs.
//
// WebKit's WebDriver may drive the windows only when the shell was made with
// `automation` (the program was started with --automation); otherwise the
// shell also switches WebKit's remote inspector off.
//
// Thread-safety: construct, `run` and `set_window_event_handler` on the main
// thread; every other member may be called from any thread and is carried
// out on the main thread in the order of the calls. GTK is never touched
// elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "context/app_description.hpp"
#include "shell/bridge.hpp"
#include "shell/main_thread.hpp"

namespace mq::shell {

struct ShellOptions {
  bool automation = false;
};

enum class WindowEventKind { CloseRequested, FocusGained, FocusLost, Destroyed };

struct WindowEvent {
  std::string label;
  WindowEventKind kind;
};

// Returns true on CloseRequested to keep the window (to hide it instead, say);
// the answer to other kinds is ignored. Runs on the main thread.
using WindowEventHandler = std::function<bool(const WindowEvent&)>;

using ShellResult = base::Result<void, std::string>;

// A window's new inner size in physical pixels, and the window's scale
// (physical pixels per logical one). Runs on the main thread.
using ResizeHandler = std::function<void(int width, int height, int scale)>;

// What becomes of a navigation a window's navigation handler was asked about.
enum class NavigationDecision {
  Load,    // it goes ahead
  Ignore,  // it is cancelled; the page stays
  // Cancelled, and the window is then asked to close (as its close button
  // does), from the loop once WebKit has the decision: never inside it.
  IgnoreAndClose,
};

// Asked on the main thread before each navigation of a window's pages, HTTP
// redirects included, with the address it goes to.
using NavigationHandler = std::function<NavigationDecision(const std::string& url)>;

// What a window made at run time may be given beyond its look.
struct WindowLinks {
  // The label of the window it belongs to: the window manager keeps it
  // above that one (transient-for).
  std::optional<std::string> parent{};
  NavigationHandler on_navigation{};
  // Called once on the main thread after the window has gone, whatever ended
  // it; not when the shell itself ends.
  std::function<void()> on_destroyed{};
};

// Why a window was not made: its parent could not be found, or the window
// itself could not be made (its label is taken).
struct CreateError {
  enum class Stage { Parent, Window };
  Stage stage;
  std::string text;
};

class Shell final : public EventSink {
 public:
  // The first calls of the program's main: XInitThreads (before any other
  // Xlib call), then GTK. Fails when no display can be opened.
  static ShellResult init_toolkit(int& argc, char**& argv);

  Shell(const context::AppDescription& description, CommandHandler& handler, ShellOptions options = {});
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  void set_window_event_handler(WindowEventHandler handler);

  // Creates the described windows, calls `on_started` once from the loop and
  // runs it until quit(); the exit code given to quit().
  int run(std::function<void()> on_started = {});
  void quit(int exit_code = 0);

  // Window operations. An unknown label fails with "window <label> not found".
  ShellResult create_window(context::WindowConfig config);
  base::Result<void, CreateError> create_window(context::WindowConfig config, WindowLinks links);
  bool has_window(std::string_view label);
  std::vector<std::string> window_labels();
  ShellResult show(std::string_view label);
  ShellResult hide(std::string_view label);
  ShellResult focus(std::string_view label);
  ShellResult center(std::string_view label);
  // Asks the window to close: the window event handler may keep it.
  ShellResult close(std::string_view label);
  ShellResult set_position(std::string_view label, context::LogicalPosition position);
  ShellResult set_size(std::string_view label, context::LogicalSize size);
  ShellResult set_title(std::string_view label, std::string title);
  ShellResult set_always_on_top(std::string_view label, bool on);
  ShellResult set_resizable(std::string_view label, bool on);
  // Destroys the window at once: no close request, no handler asked.
  ShellResult destroy(std::string_view label);
  // Calls `handler` after each change of the window's inner size, until the
  // window goes; replaces the window's earlier handler.
  ShellResult set_resize_handler(std::string_view label, ResizeHandler handler);
  // A picture drawn under the page until cleared (empty `rgba`): width x
  // height pixels of 4 bytes R, G, B, A, opaque, stretched over the window.
  // Converted on the caller's thread; `rgba` is not kept.
  ShellResult set_underlay(std::string_view label, std::uint32_t width, std::uint32_t height,
                           std::span<const std::uint8_t> rgba);
  // From an encoded image (PNG).
  ShellResult set_icon(std::string_view label, std::span<const unsigned char> image);
  base::Result<bool, std::string> is_visible(std::string_view label);
  // The X window id, once the window has been shown.
  base::Result<unsigned long, std::string> native_handle(std::string_view label);

  void emit(std::string_view event, std::string payload_json) override;
  void emit_to(std::string_view label, std::string_view event, std::string payload_json) override;

  MainThread& main_thread();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mq::shell
