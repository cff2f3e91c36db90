// A private X server for the tests that need a desktop.
//
// `X11Display` starts Xvfb on a display number the server picks itself
// (-displayfd), listening on no TCP port and never resetting (what clients
// set on the server, RandR monitors say, outlives them), with the screen's
// size, depth and extensions the options name; it sets the US keyboard
// layout and, when asked, starts the openbox window manager and waits until
// it manages the screen. The object owns every process it starts (each in its own
// process group, so a shell's children go too) and stops them when it is
// destroyed. Construction throws when the server cannot start: a test that
// needs a display fails without one, it never skips.
//
// The constructor points this process's DISPLAY at the new server, so Xlib
// calls and the helpers the tests run (xdotool, xclip, xterm) all reach it.
//
// Thread-safety: one thread uses an object; tests make one per suite.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace mq::testing {

class X11Display {
 public:
  struct Options {
    bool window_manager = false;  // start openbox and wait until it runs
    int width = 1280;
    int height = 800;
    int depth = 24;                        // bits per pixel of the screen: 16, 24
    std::vector<std::string> server_args = {};  // more Xvfb options: {"-extension", "MIT-SHM"}
  };

  X11Display();
  explicit X11Display(Options options);
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  // ":N".
  const std::string& name() const { return name_; }

  // Runs a program on this display and waits for it; its exit status, or
  // 128 + the signal that ended it. Throws when it cannot be started.
  int run(const std::vector<std::string>& argv) const;

  // Runs a program on this display and returns what it wrote on its
  // standard output. Throws when it cannot be started or does not exit 0.
  std::string output_of(const std::vector<std::string>& argv) const;

  // Gives the keyboard to the visible window titled exactly `title`, waiting
  // up to `limit` for it to appear: through the window manager
  // (`kWindowManager`, which also raises it) or by setting the focus
  // directly (`kDirectly`, for a display without one). xdotool's search
  // walks the window tree and dies on BadWindow when a window goes away
  // during the walk, as a browser starting creates and destroys many, so a
  // failed attempt is retried until the limit. False when the window never
  // took the keyboard.
  enum class FocusBy { kWindowManager, kDirectly };
  bool focus_window(const std::string& title, FocusBy how,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

  // Ends the X server now, as when it crashes or its session ends: every
  // client loses its connection. The programs this object started stay
  // its own to stop.
  void end_server();

  // Starts a long-lived program (an xterm, say) that this object stops when
  // it is destroyed; `stop` ends it earlier.
  pid_t spawn(const std::vector<std::string>& argv);
  void stop(pid_t pid);

  // Polls `done` every 10 ms until it answers true or `limit` passes; the
  // answer of its last call. For conditions that the display reaches on its
  // own time (a window mapped, a file written): never a fixed sleep.
  template <typename Condition>
  static bool wait_until(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return done();
      pause_briefly();
    }
    return true;
  }

 private:
  static void pause_briefly();

  std::string name_;
  pid_t server_ = -1;
  std::vector<pid_t> children_;
};

}  // namespace mq::testing
