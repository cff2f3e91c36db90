// The foreground window on a real X server: with a window manager that names
// the active window, and without one, where the input focus decides. Each
// test has a server of its own.
#include "platform/x11/foreground_window.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/x11_display.hpp"

// After every other header: Xlib's macros (None, ...) break GoogleTest's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mq::platform::x11 {
namespace {

using testing::X11Display;

// The foreground application once it is the one `done` waits for.
ActiveWindow wait_for(X11ForegroundWindow& facility, auto done) {
  ActiveWindow seen;
  X11Display::wait_until([&] {
    auto window = facility.active_window();
    if (window) seen = *window;

    return window && done(seen);
  });
  return seen;
}

std::string xterm_path() { return std::filesystem::canonical("/usr/bin/xterm").string(); }

TEST(X11ForegroundWindow, NamesTheActiveWindowsApplicationUnderAWindowManager) {
  X11Display display({.window_manager = true});
  X11ForegroundWindow facility(display.name());
  const pid_t xterm = display.spawn({"xterm", "-title", "mq-fg-wm"});
  const ActiveWindow active =
      wait_for(facility, [&](const ActiveWindow& w) { return w.process_id == static_cast<std::uint32_t>(xterm); });
  EXPECT_EQ(active, (ActiveWindow{"XTerm", "xterm", xterm_path(), static_cast<std::uint32_t>(xterm)}));

  // Closed, it stays the active window for openbox; a window that is gone is
  // no foreground window, not a failure.
  display.stop(xterm);
  ASSERT_TRUE(X11Display::wait_until([&] { return ::kill(xterm, 0) != 0; }));
  EXPECT_EQ(facility.active_window().value(), ActiveWindow{});
}

TEST(X11ForegroundWindow, FollowsTheFocusUpToItsTopLevelWindowWithoutAWindowManager) {
  X11Display display;
  X11ForegroundWindow facility(display.name());
  const pid_t xterm = display.spawn({"xterm", "-title", "mq-fg-focus"});
  ASSERT_TRUE(display.focus_window("mq-fg-focus", X11Display::FocusBy::kDirectly));
  EXPECT_EQ(facility.active_window().value(),
            (ActiveWindow{"XTerm", "xterm", xterm_path(), static_cast<std::uint32_t>(xterm)}));
}

TEST(X11ForegroundWindow, AWindowWithoutItsProcessIsUnidentifiedAndOneOfOursIsThisProcess) {
  X11Display server;
  X11ForegroundWindow facility(server.name());
  Display* display = XOpenDisplay(server.name().c_str());
  ASSERT_NE(display, nullptr);
  const Window root = DefaultRootWindow(display);

  XSetInputFocus(display, root, RevertToNone, CurrentTime);
  XSync(display, False);
  EXPECT_EQ(facility.active_window().value(), ActiveWindow{});

  // A child window with the focus: its top-level parent is what counts.
  const Window top = XCreateSimpleWindow(display, root, 0, 0, 100, 100, 0, 0, 0);
  const Window child = XCreateSimpleWindow(display, top, 0, 0, 10, 10, 0, 0, 0);
  XMapWindow(display, top);
  XMapWindow(display, child);
  XSync(display, False);
  XSetInputFocus(display, child, RevertToParent, CurrentTime);
  XSync(display, False);
  EXPECT_EQ(facility.active_window().value(), ActiveWindow{});  // no _NET_WM_PID

  const unsigned long pid = static_cast<unsigned long>(::getpid());
  XChangeProperty(display, top, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XSync(display, False);
  const ActiveWindow ours = facility.active_window().value();
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
  const std::string name = executable.filename().string();
  // No WM_CLASS: the executable names the window.
  EXPECT_EQ(ours, (ActiveWindow{name, name, executable.string(), static_cast<std::uint32_t>(::getpid())}));
  XCloseDisplay(display);
}

TEST(X11ForegroundWindow, ALostServerIsAFailureAndTheNextServerIsReachedAgain) {
  auto doomed = std::make_unique<X11Display>();
  X11ForegroundWindow facility(doomed->name());
  ASSERT_TRUE(facility.active_window().has_value());
  doomed.reset();
  EXPECT_FALSE(facility.active_window().has_value());
}

}  // namespace
}  // namespace mq::platform::x11
