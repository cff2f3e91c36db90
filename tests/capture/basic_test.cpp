// The direct captures over a scripted screen: what gets grabbed, how a
// region is cut and clamped, the files they leave, and the monitor list.
#include "capture/basic.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/log.hpp"
#include "capture/frame_file.hpp"
#include "fakes/desktop.hpp"
#include "fakes/recording_events.hpp"
#include "fakes/scripted_screen.hpp"
#include "fakes/virtual_clock.hpp"
#include "fakes/windows.hpp"
#include "records/kit.hpp"
#include "vellum/temp_dir.hpp"

namespace mq::capture {
namespace {

using fakes::ScriptedScreen;
using Monitor = ScriptedScreen::Monitor;
using platform::RgbaImage;
using records::Region;

// Left: 1920 x 1080 at the origin; right, the primary, listed second:
// 1280 x 1024 beside it.
std::vector<Monitor> two_monitors() {
  // Two monitors of different sizes, with the primary second, so code that takes the first monitor
  // for the primary one, or mixes up the two, gives a wrong size or a wrong pattern. The seam
  // between them is at x = 1920.
  return {{.handle = 1, .x = 0, .y = 0, .width = 1920u, .height = 1080u, .name = std::string("left")},
          {.handle = 2, .x = 1920, .y = 0, .width = 1280u, .height = 1024u, .name = std::string("right"),
           .primary = true}};
}

// The order of the members matters: the grabber is built from the screen and the clock, and the
// app handle from the windows, events, runtime and monitors above it. The handle's callback also
// holds `this`, so a fixture must stay where it was built.
struct Fixture {
  vellum::testing::TempDir dir;
  std::shared_ptr<ScriptedScreen> screen = std::make_shared<ScriptedScreen>();
  fakes::VirtualClock clock;
  // The launcher passed here runs the body at once on the calling thread, so these tests have no
  // grabber thread to wait for.
  std::shared_ptr<screen_grabber::ScreenGrabber> grabber =
      screen_grabber::ScreenGrabber::create(screen, clock, [](std::function<void()> body) { body(); });
  fakes::FakeWindows windows;
  fakes::RecordingEvents events;
  lib::Runtime runtime{2};
  fakes::FakeMonitors monitors;
  lib::AppHandle app{windows, events, runtime, monitors,
                     [this] { return base::Result<std::filesystem::path, std::string>(data_dir()); }};

  // Two levels below the temporary folder, and neither is made by the fixture. A captures folder
  // that exists after a call was therefore made by the code under test, parents included.
  std::filesystem::path data_dir() const { return dir.path() / "data" / "com.mirabelquill.pro"; }
  std::filesystem::path captures() const { return data_dir() / "captures"; }

  Fixture() { screen->set_monitors(two_monitors()); }
};

// Checks a stored capture against the desktop pattern from (left, top).
void expect_stored(const records::CaptureResult& result, std::int64_t left, std::int64_t top) {
  // Reads the picture back from its file, so the stored bytes are checked and not only the
  // returned record. The sizes are asserted first because the loops below index the frame by the
  // record's width and height. A failed ASSERT leaves this helper only; the calling test goes on.
  const auto frame = read_lz4_frame(result.path);
  ASSERT_TRUE(frame) << frame.error().text;
  ASSERT_EQ(frame->width(), result.width);
  ASSERT_EQ(frame->height(), result.height);
  for (std::uint32_t y = 0; y < result.height; ++y) {
    for (std::uint32_t x = 0; x < result.width; ++x) {
      // Rows are packed with four bytes to a pixel. In a picture 30 wide, pixel (2, 1) starts at
      // byte (1 * 30 + 2) * 4 = 128. The row is widened to 64 bits before it is multiplied, so the
      // offset can't wrap at 32 bits.
      const std::uint8_t* p = frame->data() + (std::uint64_t{y} * result.width + x) * 4;
      const platform::Rgb want = ScriptedScreen::pattern(left + x, top + y);
      ASSERT_EQ((platform::Rgb{p[0], p[1], p[2]}), want) << "at " << x << "," << y;
      ASSERT_EQ(p[3], 0xFF);
    }
  }
}

TEST(CaptureBasicTest, CapturesDirMakesTheDataFolderToo) {
  Fixture f;
  ASSERT_FALSE(std::filesystem::exists(f.data_dir()));
  EXPECT_EQ(captures_dir(f.app).value(), f.captures());
  EXPECT_TRUE(std::filesystem::is_directory(f.captures()));
  EXPECT_EQ(captures_dir(f.app).value(), f.captures());  // and again, when it exists

  // A second handle on the same fakes whose data folder can't be resolved. The resolver's own text
  // must come through behind the prefix, and no path is returned.
  lib::AppHandle unresolved{f.windows, f.events, f.runtime, f.monitors,
                            [] { return base::Result<std::filesystem::path, std::string>(
                                     base::unexpected(std::string("no home"))); }};
  EXPECT_EQ(captures_dir(unresolved).error(), "Failed to get app data dir: no home");

  // The folder goes but its parent stays, so a plain file can be written under the same name.
  // Creating the directory then fails each time it is tried, which lets the next check call
  // captures_dir twice, once for the test and once for the message.
  std::filesystem::remove_all(f.captures());
  std::ofstream(f.captures()) << "a file in the way";
  EXPECT_TRUE(captures_dir(f.app).error().starts_with("Failed to create captures dir: ")) << captures_dir(f.app).error();
}

TEST(CaptureBasicTest, MonitorsAsTheFrontEndListsThem) {
  Fixture f;
  auto monitors = two_monitors();
  monitors[0].name = base::unexpected(std::string("no name"));
  monitors[0].scale = std::numeric_limits<float>::quiet_NaN();
  monitors[1].scale = base::unexpected(std::string("unknown"));
  monitors[1].width = base::unexpected(std::string("gone"));
  f.screen->set_monitors(monitors);
  const auto list = get_monitors(*f.grabber);
  ASSERT_TRUE(list);
  // Comparing the JSON text also pins the key names, their order and the way numbers are written.
  EXPECT_EQ(records::write_json(*list),
            R"([{"id":1,"name":"Monitor 1","x":0,"y":0,"width":1920,"height":1080,"scale_factor":null,)"
            R"("is_primary":false},{"id":2,"name":"right","x":1920,"y":0,"width":0,"height":1024,)"
            R"("scale_factor":1.0,"is_primary":true}])");

  base::log::ScopedCapture log;
  f.screen->fail_monitors("no display");
  EXPECT_EQ(get_monitors(*f.grabber).error(), "Failed to get monitors: no display");
  EXPECT_TRUE(log.sink().contains(base::log::Level::Error, "[Capture] Failed to get monitors: no display"));
}

TEST(CaptureBasicTest, MonitorAndFullscreenCapturesStoreTheWholeMonitor) {
  base::log::ScopedCapture log;
  Fixture f;
  const auto left = capture_monitor(*f.grabber, f.app, 1);
  ASSERT_TRUE(left) << left.error();
  EXPECT_EQ(std::filesystem::path(left->path).parent_path(), f.captures());
  EXPECT_TRUE(std::filesystem::path(left->path).filename().string().starts_with("capture_"));
  expect_stored(*left, 0, 0);
  EXPECT_TRUE(log.sink().contains(base::log::Level::Info, "[Capture] capture_monitor_internal START"));

  // The primary monitor, although it is listed second.
  const auto full = capture_fullscreen(*f.grabber, f.app);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->width, 1280u);
  expect_stored(*full, 1920, 0);

  // Id 3 belongs to neither monitor, so the lookup fails before anything is grabbed. In the next
  // check the monitor list still works and only the grab fails, which gives the other message with
  // the screen's own text behind it.
  EXPECT_EQ(capture_monitor(*f.grabber, f.app, 3).error(), "Monitor not found: 3");
  f.screen->fail_grabs("BadMatch");
  EXPECT_EQ(capture_fullscreen(*f.grabber, f.app).error(), "Failed to capture monitor: BadMatch");
}

TEST(CaptureBasicTest, RegionsAreCutFromTheMonitorAtTheirCornerAndClampedToIt) {
  struct Case {
    std::string name;
    Region region;
    std::uint32_t width, height;
    std::int64_t left, top;  // of the desktop, where the stored picture starts
  };
  // Across the seam, 1900 + 40 = 1940 passes the edge at 1920, so 20 columns are left. From (100,
  // 2000) the primary's own coordinates are (-1820, 2000), clamped to (0, 1024): the width stays
  // 50 and no row is left. From x = 5000 the offset 3080 is clamped to 1280, so no column is left.
  // The extreme row must come out as the whole primary monitor, which 32-bit sums of corner and
  // size would get wrong.
  const Case cases[] = {
      {"inside", {100, 50, 30, 20}, 30, 20, 100, 50},
      // Across the seam: only the left monitor's part.
      {"across the seam", {1900, 10, 40, 5}, 20, 5, 1900, 10},
      // Partly left of and above the monitor (the primary one, since the
      // corner is on none): clamped to its corner, the size not reduced by
      // the part cut off.
      {"partly outside", {1910, -5, 30, 20}, 30, 20, 1920, 0},
      // A corner on no monitor: the primary is grabbed and the rectangle
      // clamped to it, which leaves nothing.
      {"corner on no monitor", {100, 2000, 50, 50}, 50, 0, 1920, 0},
      {"corner beyond everything", {5000, 10, 50, 50}, 0, 50, 1920, 10},
      {"width 0", {10, 10, 0, 40}, 0, 40, 10, 10},
      {"extreme", {-2147483648, -2147483648, 4294967295u, 4294967295u}, 1280, 1024, 1920, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const auto result = capture_region(*f.grabber, f.app, c.region);
    ASSERT_TRUE(result) << result.error();
    // The size is compared with the case here because expect_stored only checks that the file
    // agrees with the record. For an empty picture its loops don't run, but the file must still
    // exist and decode to the same zero width or height.
    EXPECT_EQ(result->width, c.width);
    EXPECT_EQ(result->height, c.height);
    EXPECT_TRUE(std::filesystem::path(result->path).filename().string().starts_with("region_"));
    expect_stored(*result, c.left, c.top);
  }
}

TEST(CaptureBasicTest, WindowCaptureMakesTheFolderBeforeLookingForTheWindow) {
  Fixture f;
  f.screen->set_windows({{.handle = 7, .title = std::string("Doc"), .rect = platform::ScreenRect{40, 30, 20, 10}}});
  // The lookup fails, yet the folder is there afterwards. That pins the order of the two steps: a
  // failed window capture still leaves the captures folder behind.
  EXPECT_EQ(capture_window(*f.grabber, f.app, 8).error(), "Window not found: 8");
  EXPECT_TRUE(std::filesystem::is_directory(f.captures()));

  const auto result = capture_window(*f.grabber, f.app, 7);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(std::filesystem::path(result->path).filename().string().starts_with("window_"));
  expect_stored(*result, 40, 30);
}

TEST(CaptureBasicTest, TargetMonitorIsTheOneUnderThePointer) {
  Fixture f;
  // x = 2000 lies past the seam at 1920, so the pointer is on the second monitor; (5, 5) is on the
  // first.
  f.screen->set_pointer(platform::ScreenPoint{2000, 5});
  EXPECT_EQ(get_target_monitor(*f.grabber)->handle, 2u);
  f.screen->set_pointer(platform::ScreenPoint{5, 5});
  EXPECT_EQ(get_target_monitor(*f.grabber)->handle, 1u);
  f.screen->set_pointer(base::unexpected(std::string("no pointer")));
  EXPECT_FALSE(get_target_monitor(*f.grabber));
  // The pointer is made readable again first, so the empty result below can only come from the
  // failing monitor list.
  f.screen->set_pointer(platform::ScreenPoint{5, 5});
  f.screen->fail_monitors("gone");
  EXPECT_FALSE(get_target_monitor(*f.grabber));
}

}  // namespace
}  // namespace mq::capture
