// Global shortcuts on X11: passive key grabs on the root window, read by a
// thread of its own on a connection of its own.
//
// A combination is grabbed once for each state of NumLock and CapsLock, so
// that either lock leaves it working. Alt, Super and NumLock are whichever
// modifier bits the server's modifier map gives their keys at the time of
// the grab, never assumed. A grab another client holds (BadAccess) fails the
// registration, after the grabs already made for it are undone. The server
// would accept a second grab of a combination this client holds and keep a
// single handler for it, so that is refused here.
//
// Detectable auto-repeat is asked of the server, and each registration keeps
// whether its key is down: a held key gives one press and one release.
//
// Thread-safety: as platform::GlobalShortcuts. Calls wait for the thread's
// answer (a call from a handler run on the thread itself fails). Handlers are
// handed to `deliver`, on the thread, in the order of the key events; the
// program's `deliver` runs them on the GTK thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/global_shortcuts.hpp"

namespace mq::platform::x11 {

class X11GlobalShortcuts : public GlobalShortcuts {
 public:
  // Runs one handler call where the program wants it.
  using Deliver = std::function<void(std::function<void()>)>;

  // Opens `display_name` ($DISPLAY when empty) and starts the thread.
  static base::Result<std::unique_ptr<X11GlobalShortcuts>, std::string> start(Deliver deliver,
                                                                             const std::string& display_name = {});
  // Releases every grab and stops the thread.
  ~X11GlobalShortcuts() override;

  base::Result<void, std::string> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override;
  base::Result<void, std::string> unregister_shortcut(const Shortcut& shortcut) override;

  class Impl;

 private:
  explicit X11GlobalShortcuts(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The mouse cursor's position on the screen in pixels, or none when the
// pointer cannot be read. Opens a short-lived connection to $DISPLAY.
std::optional<std::pair<int, int>> cursor_position();

}  // namespace mq::platform::x11
