// The hotkey registry on the X11 facility, against a private X server: keys
// come from xdotool, as a user's would.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "hotkey/registry.hpp"
#include "platform/x11/connection.hpp"
#include "platform/x11/global_shortcuts.hpp"
#include "support/x11_display.hpp"

// Last: Xlib's macros (None, Bool, ...) break the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace mq::hotkey {
namespace {

using platform::KeyState;
using testing::X11Display;

struct Press {
  HotkeyId id;
  KeyState state;
  friend bool operator==(const Press&, const Press&) = default;
};

class X11HotkeysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new X11Display(); }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    auto started = platform::x11::X11GlobalShortcuts::start([this](std::function<void()> call) { call(); });
    ASSERT_TRUE(started) << started.error();
    facility_ = std::move(*started);
    registry_ = std::make_unique<HotkeyRegistry>(*facility_, [this](HotkeyId id) {
      return [this, id](KeyState state) {
        std::lock_guard lock(mutex_);
        presses_.push_back({id, state});
      };
    });
  }

  std::vector<Press> presses() const {
    std::lock_guard lock(mutex_);
    return presses_;
  }

  // Sends `keys` and waits until `count` handler calls have come in all.
  std::vector<Press> send(const std::vector<std::string>& keys, std::size_t count) {
    std::vector<std::string> argv = {"xdotool", "key"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    EXPECT_EQ(display_->run(argv), 0);
    EXPECT_TRUE(X11Display::wait_until([&] { return presses().size() >= count; }));
    return presses();
  }

  // Whether another client can grab `keysym` with `modifiers` on the root
  // window now; the grab is released again.
  static bool another_client_can_grab(KeySym keysym, unsigned modifiers) {
    auto connection = platform::x11::Connection::open();
    if (!connection) return false;
    Display* display = (*connection)->display();
    platform::x11::ErrorTrap trap(**connection);
    const KeyCode code = XKeysymToKeycode(display, keysym);
    XGrabKey(display, code, modifiers, DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync);
    const bool granted = trap.sync().has_value();
    XUngrabKey(display, code, modifiers, DefaultRootWindow(display));
    return granted && trap.sync().has_value();
  }

  static X11Display* display_;
  mutable std::mutex mutex_;
  std::vector<Press> presses_;
  std::unique_ptr<platform::x11::X11GlobalShortcuts> facility_;
  std::unique_ptr<HotkeyRegistry> registry_;
};

X11Display* X11HotkeysTest::display_ = nullptr;

TEST_F(X11HotkeysTest, OnePressAndOneReleaseAlsoWithNumLockOrCapsLockOn) {
  ASSERT_TRUE(registry_->register_hotkey(HotkeyId::Main, "Alt+Shift+H"));
  const std::vector<Press> one = {{HotkeyId::Main, KeyState::Pressed}, {HotkeyId::Main, KeyState::Released}};
  EXPECT_EQ(send({"alt+shift+h"}, 2), one);

  // Other modifiers held make another combination: no call.
  std::vector<Press> twice = one;
  twice.insert(twice.end(), one.begin(), one.end());
  EXPECT_EQ(send({"ctrl+alt+shift+h", "alt+shift+h"}, 4), twice);

  for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
    SCOPED_TRACE(lock);
    {
      std::lock_guard guard(mutex_);
      presses_.clear();
    }
    EXPECT_EQ(send({lock, "alt+shift+h", lock}, 2), one);
  }
}

TEST_F(X11HotkeysTest, CombinationAnotherClientHoldsIsRefusedAndTheOldOneReleased) {
  auto other = platform::x11::Connection::open();
  ASSERT_TRUE(other);
  Display* display = (*other)->display();
  const KeyCode s = XKeysymToKeycode(display, XK_s);
  XGrabKey(display, s, ShiftMask | Mod1Mask, DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync);
  XSync(display, False);

  ASSERT_TRUE(registry_->register_hotkey(HotkeyId::Capture, "Alt+Shift+X"));
  EXPECT_FALSE(another_client_can_grab(XK_x, ShiftMask | Mod1Mask));

  const auto refused = registry_->register_hotkey(HotkeyId::Capture, "Alt+Shift+S");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to register hotkey: another program holds the combination");
  EXPECT_EQ(registry_->registered(HotkeyId::Capture), std::nullopt);
  // The old shortcut is free again, and so is every lock state of the refused
  // one that the attempt had grabbed before it failed.
  EXPECT_TRUE(another_client_can_grab(XK_x, ShiftMask | Mod1Mask));
  EXPECT_TRUE(another_client_can_grab(XK_s, ShiftMask | Mod1Mask | LockMask));
  EXPECT_TRUE(another_client_can_grab(XK_s, ShiftMask | Mod1Mask | Mod2Mask));
}

TEST_F(X11HotkeysTest, OneShortcutForTwoIdsIsRefused) {
  ASSERT_TRUE(registry_->register_hotkey(HotkeyId::CreateSnippet, "Alt+Shift+N"));
  const auto second = registry_->register_hotkey(HotkeyId::Search, "alt+shift+n");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Failed to register hotkey: the combination is already registered by this program");

  // The first id keeps the shortcut; releasing it lets the combination go.
  EXPECT_EQ(send({"alt+shift+n"}, 2), (std::vector<Press>{{HotkeyId::CreateSnippet, KeyState::Pressed},
                                                           {HotkeyId::CreateSnippet, KeyState::Released}}));
  ASSERT_TRUE(registry_->register_hotkey(HotkeyId::CreateSnippet, ""));
  EXPECT_TRUE(another_client_can_grab(XK_n, ShiftMask | Mod1Mask));
}

TEST_F(X11HotkeysTest, CursorPositionIsThePointers) {
  ASSERT_EQ(display_->run({"xdotool", "mousemove", "321", "123"}), 0);
  EXPECT_EQ(platform::x11::cursor_position(), (std::pair{321, 123}));
}

}  // namespace
}  // namespace mq::hotkey
