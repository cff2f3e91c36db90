// Focus return against a real window manager: openbox on a private X
// server, two terminals, the X11 foreground window, and xdotool to act and
// to check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "base/log.hpp"
#include "fakes/virtual_clock.hpp"
#include "platform/x11/foreground_window.hpp"
#include "platform/x11/window_activation.hpp"
#include "support/x11_display.hpp"
#include "window/search/focus_return.hpp"

// Last: Xlib's macros (None, Bool, ...) break headers included after it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mq::window::search {
namespace {

using base::log::Level;
using mq::testing::X11Display;
using namespace std::chrono_literals;

// The title is fixed; pid and window are filled in when the suite starts the terminal.
struct Terminal {
  std::string title;
  pid_t pid = -1;
  unsigned long window = 0;
};

// The display and the two terminals are shared by the whole suite, while each test gets its own
// activation, foreground reader and log capture. Tests therefore begin by activating the terminal
// they need instead of relying on what the one before left in front.
class FocusReturnX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GoogleTest runs this before it builds the first test object, so the server and both
    // terminals exist when SetUp opens its activation.
    display = new X11Display(X11Display::Options{.window_manager = true});
    for (auto* terminal : {&a, &b}) {
      terminal->pid = display->spawn({"xterm", "-title", terminal->title});
      // `--sync` waits for the window to appear, and the anchors keep a longer title from
      // matching. std::stoul stops at the newline after the id, and throws if there is no id at
      // all.
      terminal->window = std::stoul(display->output_of(
          {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + terminal->title + "$"}));
    }
  }
  static void TearDownTestSuite() {
    delete display;
    display = nullptr;
  }

  static void activate(const Terminal& t) {
    ASSERT_EQ(display->run({"xdotool", "windowactivate", "--sync", std::to_string(t.window)}), 0);
  }
  static bool is_active(const Terminal& t) {
    // Polls for up to two seconds, since the window manager handles an activation on its own time.
    // The newline is part of xdotool's output.
    return X11Display::wait_until([&] { return display->output_of({"xdotool", "getactivewindow"}) == std::to_string(t.window) + "\n"; }, 2s);
  }

  void SetUp() override {
    auto opened = platform::x11::X11WindowActivation::open();
    ASSERT_TRUE(opened.has_value()) << opened.error();
    activation = std::move(*opened);
  }

  static inline X11Display* display = nullptr;
  static inline Terminal a{"mq-focus-a"}, b{"mq-focus-b"};

  base::log::ScopedCapture capture;
  std::unique_ptr<platform::x11::X11WindowActivation> activation;
  platform::x11::X11ForegroundWindow foreground;
};

TEST_F(FocusReturnX11Test, GivesTheFocusBackToTheSavedTerminal) {
  FocusReturn focus(foreground, *activation, base::system_clock());
  activate(a);
  focus.save_last_window_pid();
  ASSERT_EQ(focus.last_window_pid(), static_cast<std::uint32_t>(a.pid));
  // Moves the focus away first; otherwise the wait would succeed without any activation.
  activate(b);
  EXPECT_TRUE(focus.restore_focus_and_wait(1000ms));
  EXPECT_TRUE(is_active(a));
}

TEST_F(FocusReturnX11Test, RestoresAMinimisedTerminal) {
  FocusReturn focus(foreground, *activation, base::system_clock());
  activate(a);
  focus.save_last_window_pid();
  ASSERT_EQ(display->run({"xdotool", "windowminimize", "--sync", std::to_string(a.window)}), 0);
  activate(b);
  EXPECT_TRUE(focus.restore_focus_and_wait(1000ms));
  EXPECT_TRUE(is_active(a));
  // Being active is not enough here: IsViewable shows that the window is mapped again after being
  // minimised.
  EXPECT_NE(display->output_of({"xwininfo", "-id", std::to_string(a.window)}).find("IsViewable"), std::string::npos);
}

TEST_F(FocusReturnX11Test, AWindowOfOursInFrontKeepsTheSavedPid) {
  FocusReturn focus(foreground, *activation, base::system_clock());
  activate(a);
  focus.save_last_window_pid();

  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  const Window own = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 200, 100, 0, 0, 0);
  // Xlib takes property data of format 32 as an array of long, which has 64 bits on 64-bit Linux.
  // A 32-bit variable would be read past its end.
  const unsigned long pid = static_cast<unsigned long>(::getpid());
  // Xlib does not set this property by itself. It marks the window as belonging to this test
  // process, which the second save has to recognise and skip.
  XChangeProperty(x, own, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XStoreName(x, own, "mq-focus-own");
  XMapWindow(x, own);
  // Xlib buffers requests. Without the sync, xdotool could wait for a window that the server has
  // not been told about.
  XSync(x, False);
  ASSERT_EQ(display->run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^mq-focus-own$", "windowactivate",
                          "--sync"}),
            0);
  focus.save_last_window_pid();
  EXPECT_EQ(focus.last_window_pid(), static_cast<std::uint32_t>(a.pid));
  XDestroyWindow(x, own);
  XCloseDisplay(x);
}

TEST_F(FocusReturnX11Test, AWindowWithoutItsPidIsFoundThroughItsClient) {
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  // No _NET_WM_PID is set this time, so the activation has to connect the window with this process
  // in another way.
  const Window own = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 200, 100, 0, 0, 0);
  XStoreName(x, own, "mq-focus-nopid");
  XMapWindow(x, own);
  XSync(x, False);
  (void)display->output_of({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^mq-focus-nopid$"});
  // Takes the focus from our window, so that the check below proves that the activation moved it.
  activate(b);
  EXPECT_EQ(activation->activate_process_window(static_cast<std::uint32_t>(::getpid())),
            platform::Activation::Requested);
  // is_active reads nothing but the window id, so the empty title and the pid of -1 do not matter.
  EXPECT_TRUE(is_active(Terminal{"", -1, own}));
  XDestroyWindow(x, own);
  XCloseDisplay(x);
}

// Last: it ends terminal A.
TEST_F(FocusReturnX11Test, ASavedProcessThatHasEndedTimesOut) {
  fakes::VirtualClock clock;  // the wait is counted, not slept
  FocusReturn focus(foreground, *activation, clock);
  activate(a);
  focus.save_last_window_pid();
  display->stop(a.pid);
  // xdotool exits with a non-zero status once no window matches. Waiting for that keeps a window
  // that is still closing from being found.
  ASSERT_TRUE(X11Display::wait_until(
      [] { return display->run({"xdotool", "search", "--name", "^mq-focus-a$"}) != 0; }));
  // The activation finds no window at once, yet the wait still runs its full second, so both
  // warnings are logged.
  EXPECT_FALSE(focus.restore_focus_and_wait(1000ms));
  EXPECT_EQ(clock.elapsed(), 1000ms);
  const std::string pid = std::to_string(a.pid);
  EXPECT_TRUE(capture.sink().contains(Level::Warn, "[Window] X11: no visible window found for PID " + pid));
  EXPECT_TRUE(capture.sink().contains(Level::Warn, "[Window] Timeout waiting for window focus (pid=" + pid + ", 1000ms)"));
}

}  // namespace
}  // namespace mq::window::search
