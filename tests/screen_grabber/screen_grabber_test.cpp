// The screen grabber over a scripted facility and a virtual clock: lookups,
// geometry, the three caches and the refresh and pre-heat threads (whose
// bodies the test runs itself).
#include "screen_grabber/screen_grabber.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "base/log.hpp"
#include "fakes/scripted_screen.hpp"
#include "fakes/virtual_clock.hpp"

namespace mq::screen_grabber {
namespace {

using namespace std::chrono_literals;
using fakes::ScriptedScreen;
using Monitor = ScriptedScreen::Monitor;
using Window = ScriptedScreen::Window;
using base::log::Level;

// Left: 1920 x 1080 at the origin. Right: 1280 x 1024 beside it, the
// primary monitor although it is listed second.
std::vector<Monitor> two_monitors() {
  // The left monitor covers x from 0 to 1919 and y from 0 to 1079, the right one x from 1920 to
  // 3199 and y from 0 to 1023. Listing the primary second lets the tests tell the primary from
  // merely the first.
  return {{.handle = 1, .x = 0, .y = 0, .width = 1920u, .height = 1080u, .name = std::string("left")},
          {.handle = 2, .x = 1920, .y = 0, .width = 1280u, .height = 1024u, .name = std::string("right"),
           .primary = true}};
}

// Builds a grabber whose threads are only queued, so each test decides when a refresh or pre-heat
// body runs. The members are initialized in declaration order, and the grabber needs the screen
// and the clock before it. The thread starter captures this, so a Fixture must stay where it was
// built.
struct Fixture {
  std::shared_ptr<ScriptedScreen> screen = std::make_shared<ScriptedScreen>();
  fakes::VirtualClock clock;
  std::vector<std::function<void()>> threads;  // started, not yet run
  std::shared_ptr<ScreenGrabber> grabber =
      ScreenGrabber::create(screen, clock, [this](std::function<void()> body) { threads.push_back(std::move(body)); });

  // Runs the bodies queued so far. They are moved out first because a body may start another
  // thread, and growing the vector during the loop would invalidate it. Such a new body stays
  // queued for the next call.
  void run_threads() {
    auto bodies = std::move(threads);
    threads.clear();
    for (auto& body : bodies) body();
  }
};

TEST(ScreenGrabberTest, MonitorAtAPointTakesTheLeftAndTopEdgesAndFallsBackToThePrimary) {
  Fixture f;
  f.screen->set_monitors(two_monitors());
  struct Case {
    std::int32_t x, y;
    std::uint64_t monitor;
  };
  // The right and bottom edges are exclusive: 1920 + 1280 = 3200 is already outside, while 3199 is
  // inside. Every miss expects monitor 2, the primary, although it is not the first in the list.
  // The last case takes the extremes of int32, where careless arithmetic would overflow.
  const Case cases[] = {
      {0, 0, 1},       {1919, 1079, 1},  // the left monitor's corners
      {1920, 0, 2},                      // its right edge is the neighbour's
      {3199, 1023, 2}, {3200, 0, 2},     // beside the last monitor: the primary
      {100, 1080, 2},                    // below the left one: the primary
      {-5, 300, 2},    {-2147483648, 2147483647, 2},
  };
  for (const Case& c : cases) {
    const auto monitor = f.grabber->get_monitor_by_position(c.x, c.y);
    ASSERT_TRUE(monitor) << monitor.error();
    EXPECT_EQ(monitor->handle, c.monitor) << c.x << "," << c.y;
  }
}

TEST(ScreenGrabberTest, AnUnreadableMonitorAttributeEndsThePositionLookup) {
  // Unlike the geometry lookup, which puts in defaults, the position lookup gives up on an
  // unreadable attribute and names it in the error.
  struct Case {
    Monitor monitor;
    std::string error;
  };
  const Case cases[] = {
      {{.handle = 1, .x = base::unexpected(std::string("gone"))}, "Failed to get monitor x: gone"},
      {{.handle = 1, .y = base::unexpected(std::string("gone"))}, "Failed to get monitor y: gone"},
      {{.handle = 1, .width = base::unexpected(std::string("gone"))}, "Failed to get monitor width: gone"},
      {{.handle = 1, .height = base::unexpected(std::string("gone"))}, "Failed to get monitor height: gone"},
  };
  for (const Case& c : cases) {
    // A new fixture for each case keeps caches and queued threads from carrying over.
    Fixture f;
    f.screen->set_monitors({c.monitor});
    const auto monitor = f.grabber->get_monitor_by_position(0, 0);
    ASSERT_FALSE(monitor);
    EXPECT_EQ(monitor.error(), c.error);
  }
}

TEST(ScreenGrabberTest, LookupsByIdentifierTakeTheFirstOfEqualIdentifiers) {
  Fixture f;
  // Two handles whose low 32 bits agree.
  f.screen->set_monitors({{.handle = 0x1'00000007}, {.handle = 0x2'00000007}});
  // Identifiers are the low 32 bits of a handle, so 0x300000009 and 0x400000009 are both window 9.
  // The full handle returned shows which of the two was taken.
  f.screen->set_windows({{.handle = 0x3'00000009}, {.handle = 0x4'00000009}});
  EXPECT_EQ(f.grabber->find_monitor(7)->handle, 0x1'00000007u);
  EXPECT_EQ(f.grabber->find_window(9)->handle, 0x3'00000009u);
  EXPECT_EQ(f.grabber->find_monitor(8).error(), "Monitor not found: 8");
  // The largest u32 must be printed unsigned and not as -1.
  EXPECT_EQ(f.grabber->find_window(4294967295u).error(), "Window not found: 4294967295");
}

TEST(ScreenGrabberTest, PrimaryMonitorWhereverItIsListed) {
  Fixture f;
  f.screen->set_monitors(two_monitors());
  EXPECT_EQ(f.grabber->primary_monitor()->handle, 2u);
  // It asks the facility directly: no cache, no refresh.
  EXPECT_TRUE(f.threads.empty());
  EXPECT_EQ(f.grabber->monitor_at_cursor_or_primary(std::nullopt)->handle, 2u);
  // The point lies on the left monitor, so the cursor wins over the primary flag.
  EXPECT_EQ(f.grabber->monitor_at_cursor_or_primary(ScreenPoint{10, 10})->handle, 1u);

  // None marked (or its flag unreadable): the first.
  auto monitors = two_monitors();
  // An unreadable flag counts as not primary and does not fail the lookup.
  monitors[1].primary = base::unexpected(std::string("unreadable"));
  f.screen->set_monitors(monitors);
  EXPECT_EQ(f.grabber->primary_monitor()->handle, 1u);

  f.screen->set_monitors({});
  EXPECT_EQ(f.grabber->primary_monitor().error(), "No monitors found");
  // Having a cursor position does not help when nothing is listed: the fallback to the primary
  // fails with its own error.
  EXPECT_EQ(f.grabber->monitor_at_cursor_or_primary(ScreenPoint{0, 0}).error(), "No monitors found");
  f.screen->fail_monitors("no display");
  EXPECT_EQ(f.grabber->primary_monitor().error(), "Failed to get monitors: no display");
  EXPECT_EQ(f.grabber->get_monitors_cached().error(), "Failed to get monitors: no display");
}

TEST(ScreenGrabberTest, GeometryDividesByTheScaleAndDefaultsWhatCannotBeRead) {
  Fixture f;
  // With a scale of 1.5, the position -1920, 300 becomes -1280, 200 and the size 2880 x 1620
  // becomes 1920 x 1080.
  f.screen->set_monitors({{.handle = 1, .x = -1920, .y = 300, .width = 2880u, .height = 1620u, .scale = 1.5f},
                          {.handle = 2,
                           .x = base::unexpected(std::string("?")),
                           .y = 10,
                           .width = 1280u,
                           .height = base::unexpected(std::string("?")),
                           .scale = base::unexpected(std::string("unknown"))}});
  // The expected value lists the logical position and size first, then the scale, then the
  // physical position and size.
  EXPECT_EQ(f.grabber->monitor_geometry({1}), (MonitorGeometry{-1280, 200, 1920, 1080, 1.5, -1920, 300, 2880, 1620}));
  // An unreadable scale gives logical values equal to the physical ones.
  EXPECT_EQ(f.grabber->monitor_geometry({2}), (MonitorGeometry{0, 10, 1280, 0, 1, 0, 10, 1280, 0}));
}

TEST(ScreenGrabberTest, GrabsSayWhatFailed) {
  Fixture f;
  f.screen->set_monitors(two_monitors());
  f.screen->set_windows({{.handle = 5, .rect = platform::ScreenRect{10, 20, 30, 40}}});
  const auto image = f.grabber->capture_monitor({2});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 1280u);
  EXPECT_EQ(f.grabber->capture_window_image({5})->height(), 40u);
  // The handles stay valid here and only the grab itself fails, so each error names the kind of
  // target and passes on the facility's reason.
  f.screen->fail_grabs("BadMatch");
  EXPECT_EQ(f.grabber->capture_monitor({2}).error(), "Failed to capture monitor: BadMatch");
  EXPECT_EQ(f.grabber->capture_window_image({5}).error(), "Failed to capture window: BadMatch");
}

TEST(ScreenGrabberTest, WindowListIsReusedForUnderTwoWholeSeconds) {
  Fixture f;
  f.screen->set_windows({{.handle = 1}});
  ASSERT_EQ(f.grabber->get_windows_cached()->size(), 1u);
  // The facility now has two windows, so a size of 1 in the next lookups can only come from the
  // cache.
  f.screen->set_windows({{.handle = 1}, {.handle = 2}});
  f.clock.advance(1900ms);
  EXPECT_EQ(f.grabber->get_windows_cached()->size(), 1u);
  EXPECT_EQ(f.grabber->find_window(1)->handle, 1u);
  // The window lookup by identifier shares the cached list, so three calls have cost one listing.
  EXPECT_EQ(f.screen->window_listings(), 1);
  // The age is now exactly 2 s, which is no longer under the limit, so the list is read again.
  f.clock.advance(100ms);
  EXPECT_EQ(f.grabber->get_windows_cached()->size(), 2u);
  EXPECT_EQ(f.screen->window_listings(), 2);

  // A failed listing keeps the old list for the next lookups.
  f.clock.advance(2s);
  f.screen->fail_windows("no manager");
  EXPECT_EQ(f.grabber->get_windows_cached().error(), "Failed to get windows: no manager");
  // The clock has not moved since the failure, so the empty answer shows that a failed listing
  // does not count as a fresh one.
  f.screen->set_windows({});
  EXPECT_EQ(f.grabber->get_windows_cached()->size(), 0u);
}

TEST(ScreenGrabberTest, MonitorRefreshStartsBeforeTheFirstEnumerationAndAfterSixtySeconds) {
  Fixture f;
  f.screen->set_monitors(two_monitors());
  ASSERT_EQ(f.grabber->get_monitors_cached()->size(), 2u);
  ASSERT_EQ(f.threads.size(), 1u);
  f.run_threads();
  EXPECT_EQ(f.screen->monitor_listings(), 2);  // the lookup's own and the refresh's

  // The limit is exclusive and, unlike the window list's, is checked to the nanosecond: 60 s
  // starts nothing, 60 s and 1 ns does.
  f.clock.advance(60s);
  ASSERT_TRUE(f.grabber->get_monitors_cached());
  EXPECT_TRUE(f.threads.empty()) << "exactly 60 s is not yet due";
  // That lookup's own enumeration counts as the last one.
  f.clock.advance(60s + 1ns);
  ASSERT_TRUE(f.grabber->get_monitors_cached());
  EXPECT_EQ(f.threads.size(), 1u);
  f.run_threads();

  // A failed enumeration leaves the time: the next lookup refreshes again.
  f.clock.advance(61s);
  f.screen->fail_monitors("gone");
  EXPECT_FALSE(f.grabber->get_monitors_cached());
  // Runs the queued refresh while the facility still fails, so it ends without a new list. The
  // next lookup is then due again although the clock stands still.
  f.run_threads();
  f.screen->set_monitors(two_monitors());
  ASSERT_TRUE(f.grabber->get_monitors_cached());
  EXPECT_EQ(f.threads.size(), 1u);
}

TEST(ScreenGrabberTest, AStaleCacheWithARefreshInFlightStartsNoSecondThreadAndStillAnswersAFreshList) {
  Fixture f;
  f.screen->set_monitors(two_monitors());
  ASSERT_TRUE(f.grabber->get_monitors_cached());
  ASSERT_EQ(f.threads.size(), 1u);  // in flight: not run yet
  f.clock.advance(61s);
  // One monitor is gone, so an answer of size 1 proves that the lookup listed the monitors itself
  // and did not wait for the queued refresh or return the old pair.
  f.screen->set_monitors({two_monitors()[0]});
  const auto fresh = f.grabber->get_monitors_cached();
  EXPECT_EQ(fresh->size(), 1u);
  EXPECT_EQ(f.threads.size(), 1u);
  // Once it has ended, a due lookup may start the next one.
  f.run_threads();
  f.clock.advance(61s);
  ASSERT_TRUE(f.grabber->get_monitors_cached());
  EXPECT_EQ(f.threads.size(), 1u);
}

TEST(ScreenGrabberTest, PermissionProbeCountsAnEmptyListAndIsReusedForUnderFiveSeconds) {
  Fixture f;
  // The probe only asks whether the monitors can be listed: an empty list is a success, a failed
  // listing a refusal.
  f.screen->set_monitors({});
  EXPECT_TRUE(f.grabber->check_screen_capture_permission());
  f.screen->fail_monitors("no display");
  // At 4999 ms the earlier yes is still given although the facility now fails, and the count of
  // one listing confirms that it was not asked. One more millisecond reaches the limit.
  f.clock.advance(4999ms);
  EXPECT_TRUE(f.grabber->check_screen_capture_permission());
  EXPECT_EQ(f.screen->monitor_listings(), 1);
  f.clock.advance(1ms);
  EXPECT_FALSE(f.grabber->check_screen_capture_permission());
  EXPECT_EQ(f.screen->monitor_listings(), 2);
}

TEST(ScreenGrabberTest, PreheatFillsTheMonitorCacheOnlyWithPermission) {
  // The capture has to be in place before the pre-heat runs, since the outcome is checked through
  // the log.
  base::log::ScopedCapture log;
  Fixture f;
  f.screen->fail_monitors("no display");
  f.grabber->start_monitor_cache_preheat();
  f.run_threads();
  EXPECT_TRUE(log.sink().contains(Level::Debug, "[ScreenGrabber] No permission, skip monitor cache preheat"));
  EXPECT_TRUE(f.threads.empty()) << "no refresh without permission";
  // The single listing is the permission probe's own; the monitor cache was not touched.
  EXPECT_EQ(f.screen->monitor_listings(), 1);

  // Five seconds put the earlier probe out of its reuse time, so the second pre-heat asks the
  // facility again.
  f.clock.advance(5s);
  f.screen->set_monitors(two_monitors());
  f.grabber->start_monitor_cache_preheat();
  f.run_threads();
  EXPECT_TRUE(log.sink().contains(Level::Info, "[ScreenGrabber] Monitor cache preheated: 2 monitors"));
  // The empty cache started a refresh beside the pre-heat's own listing.
  EXPECT_EQ(f.threads.size(), 1u);
}

}  // namespace
}  // namespace mq::screen_grabber
