/*
 * Places, opens and tracks one small status window. A show records the new status first, then
 * removes an old window if there is one and builds the next, so the new page finds its status
 * already set. The other status calls change only the stored value, under the mutex, and leave the
 * window alone.
 */
#include "toast/toast.hpp"

#include <chrono>

#include "base/log.hpp"
#include "window/backdrop.hpp"

namespace mq::toast {
namespace {

constexpr const char* kTarget = "mirabelquill_lib::toast";
constexpr double kWidth = 160;
constexpr double kHeight = 120;
// The body ends this far above the monitor's bottom edge.
constexpr double kBottomGap = 150;
const platform::Monitor kDefaultMonitor{0, 0, 1920, 1080, 1};

platform::Monitor chosen_monitor(platform::Monitors& monitors) {
  if (auto under = monitors.under_cursor()) return *under;
  if (auto all = monitors.all(); all && !all->empty()) return all->front();
  return kDefaultMonitor;
}

// The second half of show_toast, once no old toast is in the way.
void build(lib::AppHandle& app, const std::string& action, const lib::Reply& reply) {
  const context::LogicalPosition corner = toast_position(chosen_monitor(app.monitors));
  // Creation is the one step whose failure reaches the caller; reply is called once on either
  // path.
  if (auto made = app.windows.create(toast_window(action, corner)); !made) return reply(base::unexpected(made.error()));
  window::apply_backdrop(kLabel);
  (void)app.windows.show(kLabel);
  reply(std::string("null"));
}

}  // namespace

// Monitor values are divided by the scale before the logical offsets apply. A 3840 x 2160 monitor
// at the origin with scale 2 becomes 1920 x 1080, giving x = 880 and y = 1080 - 120 - 150 = 810.
context::LogicalPosition toast_position(const platform::Monitor& monitor) {
  const double scale = monitor.scale > 0 ? monitor.scale : 1;
  const double x = monitor.x / scale, y = monitor.y / scale;
  const double width = monitor.width / scale, height = monitor.height / scale;
  return {x + (width - kWidth) / 2, y + height - kHeight - kBottomGap};
}

context::WindowConfig toast_window(std::string_view action, context::LogicalPosition corner) {
  context::WindowConfig config;
  config.label = std::string(kLabel);
  config.url = "index.html#/toast?action=" + std::string(action);
  config.title = "Toast";
  config.size = {kWidth, kHeight};
  config.position = corner;
  config.decorations = false;
  config.shadow = false;
  config.transparent = true;
  config.resizable = false;
  config.always_on_top = true;
  config.skip_taskbar = true;
  config.focus = false;
  config.visible_on_all_workspaces = true;
  return config;
}

void Toasts::show(lib::AppHandle& app, std::string action, lib::Reply reply) {
  MQ_INFO(kTarget, "[Toast] Show: {}", action);
  {
    // Released before the window work, so no window call runs with the mutex held.
    std::lock_guard lock(mutex_);
    state_ = records::ToastState{"loading", action};
  }
  if (!app.windows.exists(kLabel)) return build(app, action, reply);
  (void)app.windows.close(kLabel);
  // app is held by reference and must outlive the delay; action and reply move into the task.
  app.runtime.after(std::chrono::milliseconds(50), [&app, action = std::move(action), reply = std::move(reply)] {
    build(app, action, reply);
  });
}

void Toasts::close() {
  MQ_INFO(kTarget, "[Toast] Close (mark error)");
  mark("error");
}

void Toasts::finish() {
  MQ_INFO(kTarget, "[Toast] Finish");
  mark("success");
}

void Toasts::end(std::string_view action, bool succeeded) {
  std::lock_guard lock(mutex_);
  // A call for "a" after a show of "b", or once the status is already settled, changes nothing.
  if (!state_ || state_->status != "loading" || state_->action != action) return;
  MQ_INFO(kTarget, "[Toast] {} {}", action, succeeded ? "finished" : "failed");
  state_->status = succeeded ? "success" : "error";
}

void Toasts::mark(std::string_view status) {
  std::lock_guard lock(mutex_);
  if (state_) state_->status = std::string(status);
}

std::optional<records::ToastState> Toasts::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace mq::toast
