#include "platform/x11/global_shortcuts.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <future>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "platform/x11/connection.hpp"
#include "platform/x11/event_loop.hpp"

namespace mq::platform::x11 {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::platform::x11::shortcuts";
const std::string kStopped = "the global shortcut thread has stopped";

using Outcome = base::Result<void, std::string>;

// Which modifier bits the server gives Alt, Super and NumLock.
struct ModifierBits {
  unsigned alt = 0;
  unsigned super = 0;
  unsigned num_lock = 0;
};

ModifierBits read_modifier_bits(Display* display) {
  ModifierBits bits;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return bits;
  // Rows 3 to 7 are Mod1 to Mod5.
  for (int row = 3; row < 8; ++row) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      const KeyCode code = map->modifiermap[row * map->max_keypermod + i];
      if (code == 0) continue;
      const KeySym sym = XkbKeycodeToKeysym(display, code, 0, 0);
      const unsigned mask = 1u << row;
      if (sym == XK_Alt_L || sym == XK_Alt_R) bits.alt |= mask;
      if (sym == XK_Super_L || sym == XK_Super_R) bits.super |= mask;
      if (sym == XK_Num_Lock) bits.num_lock |= mask;
    }
  }
  XFreeModifiermap(map);
  return bits;
}

struct Grab {
  Shortcut shortcut;
  KeyCode code = 0;
  unsigned mask = 0;            // the modifier bits that must be held
  unsigned relevant = 0;        // the modifier bits compared on a press
  std::vector<unsigned> locks;  // the lock states grabbed beside `mask`
  std::shared_ptr<ShortcutHandler> handler;
  bool down = false;
  Time last_press = 0;  // server time of the last press or repeat
};

// Repeats of a held key come far closer together than this (the X server's
// repeat delay is under a second); a press after a longer gap is a new one
// whose release before it never reached us, and must not be taken for a
// repeat, or that shortcut would stay dead until the next release.
constexpr Time kRepeatGapMs = 1000;

}  // namespace

class X11GlobalShortcuts::Impl {
 public:
  Impl(std::unique_ptr<Connection> connection, Deliver deliver)
      : connection_(std::move(connection)), display_(connection_->display()), deliver_(std::move(deliver)) {
    root_ = DefaultRootWindow(display_);
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    if (!supported) MQ_WARN(kTarget, "[X11] The X server cannot report held keys without repeats");
    XFlush(display_);
    loop_.start({.on_event =
                     [this](XEvent& event) {
                       if (event.type == KeyPress || event.type == KeyRelease) handle(event.xkey);
                     },
                 .on_round_end = {},
                 .on_end =
                     [this] {
                       if (!connection_->lost()) {
                         for (const Grab& grab : grabs_) (void)ungrab_keys(grab);
                       }
                     }});
  }

  Outcome call(std::function<Outcome()> job) {
    auto task = std::make_shared<std::packaged_task<Outcome()>>(std::move(job));
    auto answer = task->get_future();
    switch (loop_.post([task] { (*task)(); })) {
      case EventLoop::Posted::Yes:
        break;
      case EventLoop::Posted::FromLoopThread:
        return base::unexpected(std::string("global shortcuts were changed from their own thread"));
      case EventLoop::Posted::Ended:
        return base::unexpected(kStopped);
    }
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return base::unexpected(kStopped);
    }
  }

  // On the thread.
  Outcome grab(const Shortcut& shortcut, ShortcutHandler handler) {
    if (connection_->lost()) return base::unexpected(std::string("lost the connection to the X server"));
    const KeyCode code = XKeysymToKeycode(display_, shortcut.key);
    if (code == 0) return base::unexpected(fmt::format("no key of the keyboard gives keysym 0x{:x}", shortcut.key));
    const ModifierBits bits = read_modifier_bits(display_);
    unsigned mask = 0;
    if (shortcut.modifiers & kModShift) mask |= ShiftMask;
    if (shortcut.modifiers & kModControl) mask |= ControlMask;
    if (shortcut.modifiers & kModAlt) {
      if (bits.alt == 0) return base::unexpected(std::string("no modifier of the keyboard is Alt"));
      mask |= bits.alt;
    }
    if (shortcut.modifiers & kModSuper) {
      if (bits.super == 0) return base::unexpected(std::string("no modifier of the keyboard is Super"));
      mask |= bits.super;
    }
    for (const Grab& held : grabs_) {
      if (held.code == code && held.mask == mask) {
        return base::unexpected(std::string("the combination is already registered by this program"));
      }
    }
    Grab grab{shortcut, code, mask, 0, {}, std::make_shared<ShortcutHandler>(std::move(handler)), false};
    grab.relevant = (ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask) & ~bits.num_lock;
    for (unsigned num : {0u, bits.num_lock}) {
      for (unsigned caps : {0u, static_cast<unsigned>(LockMask)}) {
        const unsigned lock = num | caps;
        if (std::find(grab.locks.begin(), grab.locks.end(), lock) == grab.locks.end()) grab.locks.push_back(lock);
      }
    }
    ErrorTrap trap(*connection_);
    for (unsigned lock : grab.locks) {
      XGrabKey(display_, code, mask | lock, root_, True, GrabModeAsync, GrabModeAsync);
    }
    if (auto synced = trap.sync(); !synced) {
      (void)ungrab_keys(grab);  // undoes what was granted; the refusal is the answer
      const auto& error = trap.error();
      if (error && error->error_code == BadAccess) {
        return base::unexpected(std::string("another program holds the combination"));
      }
      return base::unexpected(synced.error());
    }
    grabs_.push_back(std::move(grab));
    return {};
  }

  // On the thread.
  Outcome ungrab(const Shortcut& shortcut) {
    for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
      if (it->shortcut == shortcut) {
        auto status = ungrab_keys(*it);
        grabs_.erase(it);
        return status;
      }
    }
    return base::unexpected(std::string("the combination is not registered"));
  }

 private:
  Outcome ungrab_keys(const Grab& grab) {
    ErrorTrap trap(*connection_);
    for (unsigned lock : grab.locks) XUngrabKey(display_, grab.code, grab.mask | lock, root_);
    return trap.sync();
  }

  void handle(const XKeyEvent& event) {
    for (Grab& grab : grabs_) {
      if (grab.code != event.keycode) continue;
      if (event.type == KeyPress) {
        // A press with other modifiers held belongs to another combination.
        if ((event.state & grab.relevant) != grab.mask) continue;
        const bool repeat = grab.down && event.time - grab.last_press < kRepeatGapMs;
        grab.last_press = event.time;
        if (repeat) return;
        grab.down = true;
        dispatch(grab, KeyState::Pressed);
      } else {
        // Modifiers may be let go before the key: a release matches by key.
        if (!grab.down) continue;
        grab.down = false;
        dispatch(grab, KeyState::Released);
      }
      return;
    }
  }

  void dispatch(const Grab& grab, KeyState state) {
    deliver_([handler = grab.handler, state] { (*handler)(state); });
  }

  std::unique_ptr<Connection> connection_;
  Display* display_;
  Window root_ = 0;
  Deliver deliver_;
  std::vector<Grab> grabs_;  // the thread's own

  // Last, so that its thread has ended before the state it uses goes.
  EventLoop loop_{*connection_, kTarget, "[X11] Global shortcuts lost their connection to the X server"};
};

base::Result<std::unique_ptr<X11GlobalShortcuts>, std::string> X11GlobalShortcuts::start(
    Deliver deliver, const std::string& display_name) {
  auto connection = Connection::open(display_name);
  if (!connection) return base::unexpected(std::move(connection).error());
  auto impl = std::make_unique<Impl>(std::move(*connection), std::move(deliver));
  return std::unique_ptr<X11GlobalShortcuts>(new X11GlobalShortcuts(std::move(impl)));
}

X11GlobalShortcuts::X11GlobalShortcuts(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11GlobalShortcuts::~X11GlobalShortcuts() = default;

base::Result<void, std::string> X11GlobalShortcuts::register_shortcut(const Shortcut& shortcut,
                                                                      ShortcutHandler handler) {
  return impl_->call([this, &shortcut, &handler] { return impl_->grab(shortcut, std::move(handler)); });
}

base::Result<void, std::string> X11GlobalShortcuts::unregister_shortcut(const Shortcut& shortcut) {
  return impl_->call([this, &shortcut] { return impl_->ungrab(shortcut); });
}

std::optional<std::pair<int, int>> cursor_position() {
  auto connection = Connection::open();
  if (!connection) return std::nullopt;
  Display* display = (*connection)->display();
  Window root_return = 0, child_return = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root_return, &child_return, &root_x, &root_y, &win_x,
                     &win_y, &mask)) {
    return std::nullopt;
  }
  return std::pair{root_x, root_y};
}

}  // namespace mq::platform::x11
