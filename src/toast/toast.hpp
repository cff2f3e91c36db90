// The toast: a small frameless window that shows the progress of an action,
// and the process-wide status that its page reads.
//
// show_toast closes the toast window when there is one (and lets 50 ms pass
// on the runtime, holding no worker), then builds a new one, 160 x 120
// logical pixels, centred horizontally on the monitor under the mouse
// cursor, its body ending 150 pixels above the monitor's bottom edge: the
// corner is (x + (width - 160) / 2, y + height - 270) in the monitor's
// logical pixels, neither rounded nor clamped. Without a monitor under the
// cursor the first monitor is taken, and without any a 1920 x 1080 one at
// the origin. The window shows "index.html#/toast?action=<action>" (the
// text as given), stays on top without taking the focus or a taskbar entry.
//
// The status: absent until the first show; "loading" with the action from
// every show; "success" after finish_toast, "error" after close_toast (the
// caller's action failed: the page shows the failure, not a success); both
// keep the action and never close the window. It never becomes absent again.
//
// Thread-safety: every member may be called from any thread; the status is
// read and written under its mutex.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "context/window_config.hpp"
#include "lib/app_handle.hpp"
#include "lib/command_table.hpp"
#include "platform/desktop.hpp"
#include "records/status.hpp"

namespace mq::toast {

inline constexpr std::string_view kLabel = "toast";

context::LogicalPosition toast_position(const platform::Monitor& monitor);
context::WindowConfig toast_window(std::string_view action, context::LogicalPosition corner);

class Toasts {
 public:
  // show_toast: answers through `reply`, null or the shell's error.
  void show(lib::AppHandle& app, std::string action, lib::Reply reply);
  void close();   // close_toast
  void finish();  // finish_toast
  // Ends the toast of `action` with success or failure, while it still
  // shows that action in progress (a later toast is left alone): for work
  // whose outcome comes after the command that started it answered.
  void end(std::string_view action, bool succeeded);
  std::optional<records::ToastState> state() const;

 private:
  void mark(std::string_view status);

  mutable std::mutex mutex_;
  std::optional<records::ToastState> state_;
};

}  // namespace mq::toast
