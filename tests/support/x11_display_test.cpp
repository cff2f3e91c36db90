#include "support/x11_display.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace mq::testing {
namespace {

// A plain connection to a local display's socket, opened without speaking
// the X protocol: the server never writes to it, so a read returns only once
// the server has closed it by ending.
int connect_to_socket_of(const std::string& display) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = "/tmp/.X11-unix/X" + display.substr(1);
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(X11Display, StartsAServerWithTheUsLayoutAndStopsIt) {
  auto first = std::make_unique<X11Display>();
  const std::string name = first->name();
  ASSERT_EQ(name.rfind(':', 0), 0u);
  EXPECT_EQ(std::getenv("DISPLAY"), name);
  EXPECT_NE(first->output_of({"setxkbmap", "-query"}).find("layout:     us"), std::string::npos);

  // A second server takes another number; once the first object is gone,
  // the first server has ended. Asking the display number again would not
  // show it: on a shared machine another test's server may take the freed
  // number at once.
  X11Display second;
  EXPECT_NE(second.name(), name);
  EXPECT_EQ(second.run({"sh", "-c", "xdpyinfo -display " + name + " >/dev/null"}), 0);
  const int to_first = connect_to_socket_of(name);
  ASSERT_GE(to_first, 0);
  first.reset();
  pollfd closed{to_first, POLLIN, 0};
  ASSERT_EQ(poll(&closed, 1, 10'000), 1) << "the first server still runs";
  char byte;
  EXPECT_EQ(read(to_first, &byte, 1), 0);
  close(to_first);
}

TEST(X11Display, StartsTheWindowManagerAndStopsSpawnedPrograms) {
  X11Display display({.window_manager = true});
  EXPECT_NE(display.output_of({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id"), std::string::npos);

  const pid_t term = display.spawn({"xterm", "-title", "fixture-term"});
  EXPECT_TRUE(X11Display::wait_until(
      [&] { return display.run({"xdotool", "search", "--sync", "--name", "fixture-term"}) == 0; }));
  display.stop(term);
  EXPECT_TRUE(X11Display::wait_until(
      [&] { return display.run({"xdotool", "search", "--name", "fixture-term"}) != 0; }));
}

}  // namespace
}  // namespace mq::testing
