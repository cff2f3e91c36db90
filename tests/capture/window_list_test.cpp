// The capturable windows over a scripted screen: which windows are listed,
// where (logical pixels relative to the captured monitor), and in which
// order.
#include "capture/window_list.hpp"

#include <gtest/gtest.h>

#include "fakes/scripted_screen.hpp"
#include "fakes/virtual_clock.hpp"

namespace mq::capture {
namespace {

using fakes::ScriptedScreen;
using Window = ScriptedScreen::Window;
using platform::ScreenRect;
using records::WindowInfo;

// Feeds a scripted list of windows through the real grabber into list_capture_windows and compares
// the whole result, order included. list() replaces the scripted windows and moves the virtual
// clock before it asks, because the grabber could otherwise answer from its window cache. A test
// that sets the session gets places relative to that session's monitor; one that leaves it unset
// falls back on the primary monitor, which is therefore scripted second and away from the origin.
struct Fixture {
  std::shared_ptr<ScriptedScreen> screen = std::make_shared<ScriptedScreen>();
  fakes::VirtualClock clock;
  // Built from screen and clock, so it must stay declared after them. The last argument drops the
  // work it is given instead of running it.
  std::shared_ptr<screen_grabber::ScreenGrabber> grabber =
      screen_grabber::ScreenGrabber::create(screen, clock, [](std::function<void()>) {});
  Session session;

  Fixture() {
    // Left: 1920 x 1080 at the origin; right, the primary, listed second.
    screen->set_monitors({{.handle = 1, .x = 0, .y = 0, .width = 1920u, .height = 1080u},
                          {.handle = 2, .x = 1920, .y = 0, .width = 1280u, .height = 1024u, .primary = true}});
  }

  // A failed listing is recorded as a test failure and returned as an empty list, so the caller's
  // comparison still runs; tests of failures call list_capture_windows themselves to see the
  // error.
  std::vector<WindowInfo> list(std::vector<Window> windows) {
    screen->set_windows(std::move(windows));
    clock.advance(std::chrono::seconds(2));  // past the window cache
    auto listed = list_capture_windows(*grabber, session);
    EXPECT_TRUE(listed) << listed.error();
    return listed ? *listed : std::vector<WindowInfo>{};
  }
};

Window titled(std::uint64_t handle, std::string title, ScreenRect rect) {
  return {.handle = handle, .title = std::move(title), .rect = rect};
}

TEST(WindowListTest, ListsWindowsOnTheSessionsMonitorSortedByTheirBytes) {
  Fixture f;
  f.session.set({"bg_1.lz4", 1.0, 0, 0, 1920, 1080});
  const auto unreadable = base::unexpected(std::string("unreadable"));
  const auto listed = f.list({
      titled(1, "a-30", {100, 100, 30, 30}),
      titled(2, "a-29", {100, 100, 29, 30}),                // too small
      titled(3, "touching", {-50, 100, 50, 50}),            // its right edge on the monitor's left one
      titled(4, "under", {100, 1080, 50, 50}),              // its top on the monitor's bottom
      titled(5, "partly", {-20, 40, 100, 100}),
      titled(6, "Screenshot", {0, 0, 100, 100}),            // the capture window itself
      titled(7, "screenshot", {0, 0, 100, 100}),
      titled(8, "Notification Center", {0, 0, 100, 100}),  // system surfaces, by lower-cased title
      titled(9, "DOCK", {0, 0, 100, 100}),
      titled(10, "Menubar", {0, 0, 100, 100}),              // exactly this title only
      titled(11, "menubar", {0, 0, 100, 100}),
      titled(12, "", {0, 0, 100, 100}),
      {.handle = 13, .title = unreadable, .rect = ScreenRect{0, 0, 100, 100}},
      titled(14, "B-window", {0, 0, 100, 100}),
      {.handle = 15, .title = std::string("minimised"), .rect = ScreenRect{0, 0, 100, 100}, .minimized = true},
      {.handle = 16, .title = std::string("no geometry"), .rect = unreadable},
      titled(17, "Doc \"1\" \\ é", {1900, 1000, 300, 300}),
  });
  // The order follows the second text, not the first: 12 and 13 have it empty and lead, although
  // "Window 13" would sort after "B-window". By bytes, capitals come before small letters.
  EXPECT_EQ(listed, (std::vector<WindowInfo>{
                        {12, "", "", 0, 0, 100, 100, false},
                        {13, "Window 13", "", 0, 0, 100, 100, false},
                        {14, "B-window", "B-window", 0, 0, 100, 100, false},
                        {17, "Doc \"1\" \\ é", "Doc \"1\" \\ é", 1900, 1000, 300, 300, false},
                        {1, "a-30", "a-30", 100, 100, 30, 30, false},
                        {11, "menubar", "menubar", 0, 0, 100, 100, false},
                        {5, "partly", "partly", -20, 40, 100, 100, false},
                        {7, "screenshot", "screenshot", 0, 0, 100, 100, false},
                    }));
}

TEST(WindowListTest, SizesAndPlacesAreLogicalAndRelativeToTheMonitor) {
  Fixture f;
  // A monitor at logical (100, 50) of scale 1.5: 45 physical pixels are 30
  // logical, 44 are 29.
  f.session.set({"bg_1.lz4", 1.5, 100, 50, 1280, 720});
  // Window 1 starts at 150 / 1.5 - 100 = 0 and 75 / 1.5 - 50 = 0. Window 3 starts at 0 - 100 =
  // -100 and 30 / 1.5 - 50 = -30, and is listed because part of it reaches into the monitor.
  EXPECT_EQ(f.list({titled(1, "45", {150, 75, 45, 45}), titled(2, "44", {150, 75, 44, 45}),
                    titled(3, "left of it", {0, 30, 300, 300})}),
            (std::vector<WindowInfo>{{1, "45", "45", 0, 0, 30, 30, false},
                                     {3, "left of it", "left of it", -100, -30, 200, 200, false}}));

  // Far-off numbers are computed in 64 bits and held to 32.
  f.session.set({"bg_1.lz4", 1.0, -2147483647 - 1, 0, 4294967295u, 1080});
  // The place is 2147483000 + 2147483648 = 4294966648, past the 32-bit maximum, so it is held at
  // 2147483647. The monitor is wide enough that the window still lies on it.
  EXPECT_EQ(f.list({titled(1, "far", {2147483000, 10, 100, 100})}),
            (std::vector<WindowInfo>{{1, "far", "far", 2147483647, 10, 100, 100, false}}));
}

TEST(WindowListTest, WithoutASessionThePrimaryMonitorIsTheReference) {
  Fixture f;
  // 2000 - 1920 = 80; the other window ends at 110, short of the primary's left edge.
  EXPECT_EQ(f.list({titled(1, "on the left", {10, 10, 100, 100}), titled(2, "on the right", {2000, 10, 100, 100})}),
            (std::vector<WindowInfo>{{2, "on the right", "on the right", 80, 10, 100, 100, false}}));
}

TEST(WindowListTest, ListingFailuresAreTheGrabbersTexts) {
  Fixture f;
  f.screen->fail_windows("no manager");
  EXPECT_EQ(list_capture_windows(*f.grabber, f.session).error(), "Failed to get windows: no manager");
  // With both failures scripted, the monitors' text is the one returned.
  f.screen->fail_monitors("no display");
  EXPECT_EQ(list_capture_windows(*f.grabber, f.session).error(), "Failed to get monitors: no display");
}

}  // namespace
}  // namespace mq::capture
