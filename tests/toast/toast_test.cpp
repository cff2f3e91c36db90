/*
 * Checks the toast from its place on the screen to the end of its status, with fake windows and
 * monitors. Showing one picks a monitor, computes the corner, replaces a toast window that is
 * still open and records the action as "loading". Finishing, closing or ending then changes only
 * this recorded state, and the window stays until the next show replaces it. Since there is a
 * single state for all toasts, work that ends late must name its action so as not to end another's
 * toast.
 */
#include "toast/toast.hpp"

#include <gtest/gtest.h>

#include <future>

#include "fakes/desktop.hpp"
#include "fakes/recording_events.hpp"
#include "fakes/windows.hpp"

namespace mq::toast {
namespace {

using platform::Monitor;

TEST(ToastTest, PositionOnTheMonitor) {
  struct Case {
    Monitor monitor;
    context::LogicalPosition corner;
  };
  // The toast is 160 by 120 logical units, centred across the monitor with its top 270 above the
  // bottom edge. For the first row x = 1920 + (2560 - 160) / 2 = 3120 and y = 1440 - 270 = 1170.
  // At scale 2 the 3840 by 2160 pixels are first halved, which gives the same corner as an
  // unscaled 1920 by 1080.
  const Case cases[] = {
      {{1920, 0, 2560, 1440, 1.0}, {3120, 1170}},
      {{0, 0, 3840, 2160, 2.0}, {880, 810}},
      {{0, 0, 1920, 1080, 1.0}, {880, 810}},
      {{0, 0, 1366, 768, 1.0}, {603, 498}},
      {{-1280, 0, 1280, 1024, 1.0}, {-720, 754}},
      {{0, 0, 1000, 100, 1.0}, {420, -170}},  // neither rounded nor clamped
  };
  for (const auto& c : cases) EXPECT_EQ(toast_position(c.monitor), c.corner) << c.monitor.x << "," << c.monitor.width;
}

// The order of members matters: app is built from the four above it, so they must be constructed
// first and destroyed after it.
struct Fixture {
  fakes::FakeWindows windows;
  fakes::RecordingEvents events;
  lib::Runtime runtime{2};
  fakes::FakeMonitors monitors;
  lib::AppHandle app{windows, events, runtime, monitors};
  Toasts toasts;

  // Turns the callback into a return value by blocking until the answer arrives. The callback has
  // to run exactly once: without it the test hangs, and a second set_value throws.
  lib::CommandResult show(std::string action) {
    std::promise<lib::CommandResult> answer;
    toasts.show(app, std::move(action), [&](lib::CommandResult r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
  }
};

TEST(ToastTest, ShowBuildsTheToastWindowOnTheCursorsMonitor) {
  Fixture f;
  f.monitors.cursor_monitor = Monitor{1920, 0, 2560, 1440, 1.0};
  // This monitor would give the corner 880, 810, so the position expected below proves that the
  // cursor's monitor takes precedence over the list.
  f.monitors.list = std::vector<Monitor>{{0, 0, 1920, 1080, 1.0}};
  EXPECT_EQ(f.toasts.state(), std::nullopt);

  EXPECT_EQ(*f.show("Sync & backup #1"), "null");
  const auto toast = f.windows.window("toast");
  ASSERT_TRUE(toast);
  const context::WindowConfig& c = toast->config;
  EXPECT_EQ(c.url, "index.html#/toast?action=Sync & backup #1");
  EXPECT_EQ(c.title, "Toast");
  EXPECT_EQ(c.size, (context::LogicalSize{160, 120}));
  EXPECT_EQ(c.position, (context::LogicalPosition{3120, 1170}));
  EXPECT_FALSE(c.decorations);
  EXPECT_FALSE(c.shadow);
  EXPECT_TRUE(c.transparent);
  EXPECT_FALSE(c.resizable);
  EXPECT_TRUE(c.always_on_top);
  EXPECT_TRUE(c.skip_taskbar);
  // Taking the focus would pull the keyboard away from the application the user is working in.
  EXPECT_FALSE(c.focus);
  EXPECT_TRUE(c.visible_on_all_workspaces);
  EXPECT_TRUE(toast->visible);
  EXPECT_EQ(f.toasts.state(), (records::ToastState{"loading", "Sync & backup #1"}));
}

TEST(ToastTest, MonitorFallbacks) {
  Fixture f;
  // With no cursor monitor set, the first of the list is used. The second would put x at 3840 +
  // 880 = 4720.
  f.monitors.list = std::vector<Monitor>{{0, 0, 3840, 2160, 2.0}, {3840, 0, 1920, 1080, 1.0}};
  EXPECT_EQ(*f.show("a"), "null");
  EXPECT_EQ(f.windows.window("toast")->config.position, (context::LogicalPosition{880, 810}));

  Fixture none;
  // Even without a list the toast is shown, at the corner that suits an unscaled 1920 by 1080
  // monitor.
  none.monitors.list = base::unexpected(std::string("no display"));
  EXPECT_EQ(*none.show("a"), "null");
  EXPECT_EQ(none.windows.window("toast")->config.position, (context::LogicalPosition{880, 810}));
}

TEST(ToastTest, SecondShowReplacesTheFirst) {
  Fixture f;
  EXPECT_EQ(*f.show("first"), "null");
  // Marks the state as failed but touches no window. The "close toast" in the calls below comes
  // from the second show, which removes the old window before it creates one under the same label.
  f.toasts.close();
  EXPECT_EQ(f.toasts.state()->status, "error");
  EXPECT_EQ(*f.show("second"), "null");
  EXPECT_EQ(f.windows.calls(), (std::vector<std::string>{"create toast", "show toast", "close toast", "create toast",
                                                         "show toast"}));
  EXPECT_EQ(f.windows.window("toast")->config.url, "index.html#/toast?action=second");
  EXPECT_EQ(f.toasts.state(), (records::ToastState{"loading", "second"}));
}

TEST(ToastTest, StatusChanges) {
  Fixture f;
  // Before the first show there is nothing to end, and neither call may create a state.
  f.toasts.close();
  f.toasts.finish();
  EXPECT_EQ(f.toasts.state(), std::nullopt);
  EXPECT_EQ(*f.show("x"), "null");
  f.toasts.finish();
  EXPECT_EQ(f.toasts.state(), (records::ToastState{"success", "x"}));
  // A failed action ends its toast with the error.
  EXPECT_EQ(*f.show("copy"), "null");
  f.toasts.close();
  EXPECT_EQ(f.toasts.state(), (records::ToastState{"error", "copy"}));
  EXPECT_TRUE(f.windows.window("toast"));  // neither closes the window

  // From here on creating a window fails, and show must hand the reason to its caller unchanged.
  f.windows.refuse_create = "cannot build the window";
  (void)f.windows.close("toast");
  EXPECT_EQ(f.show("y").error(), "cannot build the window");
  // The new state is recorded although no window could be built, so it doesn't show whether a
  // toast is visible.
  EXPECT_EQ(f.toasts.state(), (records::ToastState{"loading", "y"}));
}

// An end takes effect only if its action matches the current toast and that toast is still
// "loading"; otherwise it is ignored. So the first result stands, and a later success can't
// overwrite an error.
TEST(ToastTest, WorkEndsOnlyItsOwnToastWhileItIsInProgress) {
  Fixture f;
  f.toasts.end("copy", true);  // no toast yet
  EXPECT_EQ(f.toasts.state(), std::nullopt);
  EXPECT_EQ(*f.show("copy"), "null");
  f.toasts.end("copy", false);
  EXPECT_EQ(f.toasts.state(), (records::ToastState{"error", "copy"}));
  f.toasts.end("copy", true);  // already ended
  EXPECT_EQ(f.toasts.state(), (records::ToastState{"error", "copy"}));
  // Showing the same action again sets it back to "loading", so the next end counts once more.
  EXPECT_EQ(*f.show("copy"), "null");
  f.toasts.end("copy", true);
  EXPECT_EQ(f.toasts.state(), (records::ToastState{"success", "copy"}));
  EXPECT_EQ(*f.show("pin"), "null");
  f.toasts.end("copy", true);  // a later toast of another action is left alone
  EXPECT_EQ(f.toasts.state(), (records::ToastState{"loading", "pin"}));
}

}  // namespace
}  // namespace mq::toast
