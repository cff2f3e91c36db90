#include "platform/x11/connection.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "platform/x11/global_shortcuts.hpp"
#include "platform/x11/shared_display.hpp"

// After every other header: Xlib's macros (None, ...) break GoogleTest's.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace mq::platform::x11 {
namespace {

constexpr Window kNoSuchWindow = 0x3ffffff;

std::unique_ptr<Connection> connect() {
  auto connection = Connection::open(shared_display().name());
  if (!connection) throw std::runtime_error(connection.error());
  return std::move(*connection);
}

TEST(ErrorTrap, RecordsTheErrorOfTheCallInProgress) {
  auto connection = connect();
  ErrorTrap trap(*connection);
  XMapWindow(connection->display(), kNoSuchWindow);
  const auto synced = trap.sync();
  ASSERT_FALSE(synced.has_value());
  EXPECT_EQ(synced.error(), "BadWindow (invalid Window parameter), request 8.0, resource 0x3ffffff");
  ASSERT_TRUE(trap.error().has_value());
  EXPECT_EQ(trap.error()->error_code, BadWindow);
  EXPECT_EQ(trap.error()->request_code, X_MapWindow);
}

TEST(ErrorTrap, ErrorsOfEarlierRequestsAreNotTheTrapsAndEndNothing) {
  auto connection = connect();
  XMapWindow(connection->display(), kNoSuchWindow);  // no trap: Xlib's handler would exit
  ErrorTrap trap(*connection);
  XNoOp(connection->display());
  EXPECT_TRUE(trap.sync().has_value());
  EXPECT_FALSE(trap.error().has_value());
}

TEST(ErrorTrap, NestedTrapsEachKeepTheirConnectionsErrors) {
  auto outer_connection = connect();
  auto inner_connection = connect();
  ErrorTrap outer(*outer_connection);
  {
    ErrorTrap inner(*inner_connection);
    XMapWindow(outer_connection->display(), kNoSuchWindow);
    XSync(outer_connection->display(), False);
    EXPECT_TRUE(inner.sync().has_value());
  }
  ASSERT_TRUE(outer.error().has_value());
  EXPECT_EQ(outer.error()->error_code, BadWindow);
}

// A toolkit that installed its own handler after ours (GDK does) keeps
// getting the errors of its own connections; ours come back to our traps.
TEST(ErrorTrap, HandsOtherErrorsToAHandlerInstalledSince) {
  static int others_errors = 0;
  auto ours = connect();
  Display* theirs = XOpenDisplay(shared_display().name().c_str());
  ASSERT_NE(theirs, nullptr);
  const XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return ++others_errors, 0; });
  {
    ErrorTrap trap(*ours);
    XMapWindow(ours->display(), kNoSuchWindow);
    EXPECT_FALSE(trap.sync().has_value());
  }
  EXPECT_EQ(others_errors, 0);
  XMapWindow(theirs, kNoSuchWindow);
  XSync(theirs, False);
  EXPECT_EQ(others_errors, 1);
  XCloseDisplay(theirs);
  XSetErrorHandler(before);
}

TEST(Connection, FailsOnADisplayWithoutServer) {
  const auto connection = Connection::open(":9999");
  ASSERT_FALSE(connection.has_value());
  EXPECT_EQ(connection.error(), "cannot open the X display \":9999\"");
}

// Xlib's own handler would end the process here.
TEST(Connection, ALostServerFailsTheCallsThatFollow) {
  const std::string shared_name = shared_display().name();
  auto doomed = std::make_unique<testing::X11Display>();
  setenv("DISPLAY", shared_name.c_str(), 1);
  auto connection = Connection::open(doomed->name());
  ASSERT_TRUE(connection.has_value());
  EXPECT_FALSE((*connection)->lost());
  doomed.reset();
  ErrorTrap trap(**connection);
  XNoOp((*connection)->display());
  const auto synced = trap.sync();
  ASSERT_FALSE(synced.has_value());
  EXPECT_EQ(synced.error(), "lost the connection to the X server");
  EXPECT_TRUE((*connection)->lost());
}

// Xlib leaves the lock of a connection whose server went with the thread
// that met the loss: the global shortcuts' thread, which has ended when they
// stop. Closing that connection would wait for the thread for ever.
TEST(Connection, GlobalShortcutsWhoseServerWentStopWithoutWaiting) {
  const std::string shared_name = shared_display().name();
  auto doomed = std::make_unique<testing::X11Display>();
  setenv("DISPLAY", shared_name.c_str(), 1);
  auto started = X11GlobalShortcuts::start([](std::function<void()> call) { call(); }, doomed->name());
  ASSERT_TRUE(started.has_value()) << started.error();
  auto& shortcuts = **started;
  doomed.reset();
  // Registering fails once the thread has met the loss.
  ASSERT_TRUE(testing::X11Display::wait_until(
      [&] { return !shortcuts.register_shortcut({kModControl, 'a'}, [](KeyState) {}).has_value(); }));
  // On a thread of its own, which a hang leaves behind instead of the test.
  std::promise<void> closed;
  auto done = closed.get_future();
  std::thread([shortcuts = std::move(*started), closed = std::move(closed)]() mutable {
    shortcuts.reset();
    closed.set_value();
  }).detach();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "stopping hangs";
}

}  // namespace
}  // namespace mq::platform::x11
