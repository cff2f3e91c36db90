// Editor and pin windows over fakes: labels, page addresses, placement on
// the session's monitor and its fallbacks, the pin's kept aspect ratio and
// closing.
#include "capture/run_time_windows.hpp"

#include <gtest/gtest.h>

#include "fakes/capture_world.hpp"

namespace mq::capture {
namespace {

using fakes::CaptureWorld;

ImageWindowRequest image(std::string path, std::uint32_t width, std::uint32_t height,
                         std::optional<std::int32_t> x = std::nullopt, std::optional<std::int32_t> y = std::nullopt,
                         std::optional<std::string> original = std::nullopt) {
  return {std::move(path), width, height, x, y, std::move(original)};
}

struct Fixture {
  CaptureWorld w;
  RunTimeWindows windows{*w.env};
};

// The primary monitor at the origin and, at 150 %, one to its right whose
// logical origin is (1920, 0) and logical size 1920 x 1080.
void monitors(CaptureWorld& w) {
  w.screen->set_monitors({{.handle = 1, .x = 0, .y = 0, .width = 1280u, .height = 720u, .primary = true},
                          {.handle = 2, .x = 2880, .y = 0, .width = 2880u, .height = 1620u, .scale = 1.5f}});
}

TEST(RunTimeWindowsTest, PathsArePercentEncodedByteByByte) {
  EXPECT_EQ(percent_encode("/home/a b/shot.png"), "%2Fhome%2Fa%20b%2Fshot.png");
  EXPECT_EQ(percent_encode("C:\\Users\\a b\\shot.png"), "C%3A%5CUsers%5Ca%20b%5Cshot.png");
  EXPECT_EQ(percent_encode("Az09-._~&=#?%"), "Az09-._~%26%3D%23%3F%25");
  EXPECT_EQ(percent_encode("\xC3\xA9"), "%C3%A9");
}

TEST(RunTimeWindowsTest, EditorsAreNumberedAndCentredOnTheSessionsMonitor) {
  Fixture f;
  monitors(f.w);
  f.w.session.set({"bg_1.lz4", 1.5, 1920, 0, 1920, 1080});
  EXPECT_EQ(f.windows.create_editor_window(image("/home/a b/shot.png", 800, 600, 5, -3)).value(), "editor_1");
  EXPECT_EQ(f.windows.create_editor_window(image("/tmp/x.lz4", 1, 2)).value(), "editor_2");

  const auto first = f.w.windows.window("editor_1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->config.url,
            "/#/editor?id=1&path=%2Fhome%2Fa%20b%2Fshot.png&width=800&height=600&x=5&y=-3&monX=1920&monY=0");
  EXPECT_EQ(first->config.title, "Screenshot Editor");
  EXPECT_EQ(first->config.size, (context::LogicalSize{1312, 832}));
  EXPECT_TRUE(first->config.decorations && first->config.resizable && first->config.visible);
  EXPECT_EQ(first->position, (context::LogicalPosition{1920 + 304, 124}));
  EXPECT_EQ(f.w.windows.window("editor_2")->config.url,
            "/#/editor?id=2&path=%2Ftmp%2Fx.lz4&width=1&height=2&x=0&y=0&monX=1920&monY=0");
  EXPECT_EQ(f.w.clock.elapsed(), std::chrono::milliseconds(100));

  // A session whose monitor is gone: the primary monitor.
  f.w.session.set({"bg_1.lz4", 1, 7, 7, 10, 10});
  ASSERT_TRUE(f.windows.create_editor_window(image("p", 1, 1)));
  EXPECT_EQ(f.w.windows.window("editor_3")->position, (context::LogicalPosition{-16, -56}));
}

TEST(RunTimeWindowsTest, AnEditorWithoutSessionOrMonitorsGoesTo100By100) {
  Fixture f;
  f.w.screen->set_monitors({});
  ASSERT_TRUE(f.windows.create_editor_window(image("p", 1, 1)));
  const auto window = f.w.windows.window("editor_1");
  EXPECT_EQ(window->position, (context::LogicalPosition{100, 100}));
  EXPECT_TRUE(window->config.url.ends_with("&monX=0&monY=0"));

  f.w.windows.refuse_create = "no more windows";
  EXPECT_EQ(f.windows.create_editor_window(image("p", 1, 1)).error(), "Failed to create editor window: no more windows");
}

TEST(RunTimeWindowsTest, PinsAreSizedByTheScaleAndPlacedOrCentred) {
  Fixture f;
  monitors(f.w);
  f.w.session.set({"bg_1.lz4", 1.5, 1920, 0, 1280, 720});
  // Both x and y: at the monitor's origin plus (x, y).
  EXPECT_EQ(f.windows.create_pin_window(image("/a b.png", 600, 400, 10, 20, "/orig.png")).value(), "pin_1");
  auto pin = f.w.windows.window("pin_1");
  EXPECT_EQ(pin->config.url, "/#/pin?id=1&path=%2Fa%20b.png&width=600&height=400&x=10&y=20&originalPath=%2Forig.png");
  EXPECT_EQ(pin->config.size, (context::LogicalSize{400, 400 / 1.5}));
  EXPECT_EQ(pin->position, (context::LogicalPosition{1930, 20}));
  EXPECT_FALSE(pin->config.decorations);
  EXPECT_TRUE(pin->config.always_on_top && pin->config.transparent && pin->config.skip_taskbar);
  EXPECT_EQ(f.windows.pin_aspect_ratio("pin_1"), 1.5);

  // Only x: centred on the recorded monitor, +(440, 210) for 400 x 300 logical.
  ASSERT_TRUE(f.windows.create_pin_window(image("p", 600, 450, 10, std::nullopt)));
  pin = f.w.windows.window("pin_2");
  EXPECT_EQ(pin->position, (context::LogicalPosition{1920 + 440, 210}));
  EXPECT_TRUE(pin->config.url.ends_with("&x=10&y=0"));

  // No session: the primary monitor's scale and rectangle.
  f.w.session.clear();
  ASSERT_TRUE(f.windows.create_pin_window(image("p", 200, 100)));
  EXPECT_EQ(f.w.windows.window("pin_3")->position, (context::LogicalPosition{540, 310}));

  // A picture without height has no ratio to keep and a window all the same.
  ASSERT_TRUE(f.windows.create_pin_window(image("p", 200, 0)));
  EXPECT_EQ(f.windows.pin_aspect_ratio("pin_4"), std::nullopt);
  EXPECT_EQ(f.w.windows.window("pin_4")->config.size, (context::LogicalSize{200, 1}));
}

TEST(RunTimeWindowsTest, APinKeepsItsImagesAspectRatioWhileResized) {
  Fixture f;
  f.w.screen->set_monitors({{.handle = 1, .width = 3000u, .height = 2000u, .primary = true}});
  ASSERT_TRUE(f.windows.create_pin_window(image("p", 1600, 900)));
  struct Case {
    int width, height;
    std::optional<context::LogicalSize> corrected;
  } cases[] = {
      {1000, 700, context::LogicalSize{1000, 563}},
      {1000, 562, std::nullopt},  // within 0.01 of the ratio
      {100, 300, context::LogicalSize{100, 75}},  // 56 is below the least height
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(f.w.windows.set_size("pin_1", {1, 1}));
    ASSERT_TRUE(f.w.windows.resize("pin_1", c.width, c.height));
    EXPECT_EQ(f.w.windows.window("pin_1")->size,
              c.corrected.value_or(context::LogicalSize{1, 1}))
        << c.width << "x" << c.height;
  }
  // Physical pixels at scale 2: the height is corrected in physical pixels too.
  ASSERT_TRUE(f.w.windows.resize("pin_1", 1000, 700, 2));
  EXPECT_EQ(f.w.windows.window("pin_1")->size, (context::LogicalSize{500, 281.5}));

  // Once closed, it is never corrected again, and closing twice is fine.
  ASSERT_TRUE(f.windows.close_pin_window("pin_1"));
  EXPECT_FALSE(f.w.windows.exists("pin_1"));
  EXPECT_EQ(f.windows.pin_aspect_ratio("pin_1"), std::nullopt);
  EXPECT_TRUE(f.windows.close_pin_window("pin_1"));
  EXPECT_TRUE(f.windows.close_pin_window("pin_99"));
}

TEST(RunTimeWindowsTest, AlwaysOnTopAndClosingFailures) {
  Fixture f;
  EXPECT_EQ(f.windows.set_pin_window_always_on_top("pin_9", false).error(), "Pin window not found: pin_9");
  ASSERT_TRUE(f.windows.create_pin_window(image("p", 10, 10)));
  ASSERT_TRUE(f.windows.set_pin_window_always_on_top("pin_1", false));
  EXPECT_FALSE(f.w.windows.window("pin_1")->always_on_top);

  ASSERT_TRUE(f.windows.create_editor_window(image("p", 1, 1)));
  f.w.windows.refuse_destroy = "busy";
  EXPECT_EQ(f.windows.close_editor_window("editor_1").error(), "Failed to close editor window: busy");
  EXPECT_EQ(f.windows.close_pin_window("pin_1").error(), "Failed to close pin window: busy");
  EXPECT_EQ(f.windows.pin_aspect_ratio("pin_1"), std::nullopt);  // removed before the destroy
  EXPECT_TRUE(f.windows.close_editor_window("editor_7"));
}

}  // namespace
}  // namespace mq::capture
