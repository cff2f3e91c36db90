// Scrolling capture over a scripted desktop that shows a tall document and
// scrolls it when the wheel turns, on virtual time: frames, waits, the end
// of the content, the stitched rows, and where the pointer and the grabs go
// at a scale of 1.5 and 2.
#include "capture/scroll.hpp"

#include <gtest/gtest.h>

#include "fakes/capture_world.hpp"
#include "fakes/recording_pointer.hpp"
#include "imaging/decode.hpp"

namespace mq::capture {
namespace {

using namespace std::chrono_literals;
using fakes::CaptureWorld;

// Desktop pixel (x, y) shows document row y + offset: R = x, G = row, B =
// row / 256. The offset moves `rows_per_50` rows for every 50 notches down
// (one scroll), up to `max_offset`.
class ScrollingScreen : public fakes::ScriptedScreen {
 public:
  Answer<platform::RgbaImage> grab_area(platform::ScreenRect area) override {
    auto grabbed = ScriptedScreen::grab_area(area);  // the clipping, the failures and the count
    if (!grabbed) return grabbed;
    std::lock_guard lock(mutex_);
    const std::int64_t offset = std::min(notches_ * rows_per_50 / 50, max_offset);
    platform::RgbaImage& image = *grabbed;
    for (std::uint32_t j = 0; j < image.height(); ++j) {
      const std::int64_t row = area.y + j + offset;
      for (std::uint32_t i = 0; i < image.width(); ++i) {
        std::uint8_t* p = image.data() + (std::size_t{j} * image.width() + i) * 4;
        p[0] = static_cast<std::uint8_t>(area.x + i), p[1] = static_cast<std::uint8_t>(row),
        p[2] = static_cast<std::uint8_t>(row >> 8), p[3] = 255;
      }
    }
    return grabbed;
  }
  void scrolled(int notches) {
    std::lock_guard lock(mutex_);
    notches_ -= notches;  // down is negative
  }

  std::int64_t rows_per_50 = 0;  // 0: the content does not move
  std::int64_t max_offset = INT64_MAX / 2;

 private:
  std::mutex mutex_;
  std::int64_t notches_ = 0;
};

struct Scrolling {
  Scrolling() {
    env = std::make_shared<Environment>(Environment{w.env->app, *grabber, w.session, w.clock, w.env->unix_millis,
                                                    w.env->after, w.env->start_thread, w.focus, w.clipboard,
                                                    w.env->store, w.env->end_copy_toast});
    pointer.on_wheel([this](int notches) { screen->scrolled(notches); });
    screen->set_monitors({{.handle = 1, .x = 0, .y = 0, .width = 1280u, .height = 720u, .primary = true},
                          {.handle = 2, .x = 2880, .y = 0, .width = 2880u, .height = 1620u, .scale = 1.5f}});
  }
  base::Result<records::CaptureResult, std::string> run(records::Region region, std::uint32_t max_scrolls,
                                                        std::uint32_t delay = 0) {
    return auto_scroll_capture(*env, pointer, {region, 3, delay, max_scrolls});
  }

  CaptureWorld w;
  std::shared_ptr<ScrollingScreen> screen = std::make_shared<ScrollingScreen>();
  std::shared_ptr<screen_grabber::ScreenGrabber> grabber =
      screen_grabber::ScreenGrabber::create(screen, w.clock, [](std::function<void()> body) { body(); });
  std::shared_ptr<Environment> env;
  fakes::RecordingPointer pointer;
};

TEST(ScrollCaptureTest, FramesWaitsAndTheEndOfTheContent) {
  struct Case {
    std::uint32_t max_scrolls, delay;
    bool moving;
    std::uint32_t frames, scrolls;
    std::chrono::milliseconds elapsed;
  };
  // 450 ms before the first grab; each scroll is 10 turns with 20 ms after
  // each, then the delay (at least 200 ms).
  for (const Case& c : {Case{1, 0, true, 1, 0, 450ms}, Case{3, 0, true, 3, 2, 450ms + 2 * 400ms},
                        Case{2, 200, true, 2, 1, 850ms}, Case{2, 350, true, 2, 1, 1000ms},
                        Case{500, 0, true, 100, 99, 450ms + 99 * 400ms},
                        Case{5, 0, false, 1, 1, 850ms}}) {  // still: the second frame is the first
    SCOPED_TRACE(::testing::Message() << c.max_scrolls << " scrolls, " << c.delay << " ms, moving " << c.moving);
    Scrolling s;
    s.screen->rows_per_50 = c.moving ? 17 : 0;
    const auto result = s.run({4, 6, 8, 20}, c.max_scrolls, c.delay);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->width, 8U);
    EXPECT_EQ(result->height, 20U + (c.frames - 1) * 17U);  // overlap 3 rows of 20
    EXPECT_EQ(s.w.clock.elapsed(), c.elapsed);
    EXPECT_EQ(s.pointer.turns(), std::vector<int>(c.scrolls * 10, -5));
    EXPECT_EQ(s.screen->area_grabs(), static_cast<int>(c.moving ? c.frames : 2));
  }
  Scrolling s;
  EXPECT_EQ(s.run({4, 6, 8, 20}, 0).error(), "No frames captured");
  EXPECT_EQ(s.pointer.moves(), (std::vector<platform::ScreenPoint>{{8, 16}}));
  EXPECT_EQ(s.w.clock.elapsed(), 450ms);
}

TEST(ScrollCaptureTest, StitchesTheDocumentsRowsInOrderAtScale1Point5) {
  Scrolling s;
  s.w.session.set({"bg_1.lz4", 1.5, 1920, 0, 1920, 1080});  // the second monitor
  s.screen->rows_per_50 = 510;                              // 600 rows less the 90 of the overlap
  s.screen->max_offset = 4 * 510;                           // then the content ends
  const auto result = s.run({10, 20, 40, 400}, 10);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(s.pointer.moves(), (std::vector<platform::ScreenPoint>{{2880 + 45, 330}}));
  EXPECT_EQ(s.screen->last_area(), (platform::ScreenRect{2880 + 15, 30, 60, 600}));
  ASSERT_EQ(result->height, 2640U);  // five frames: 600 + 4 x 510
  EXPECT_EQ(result->width, 60U);

  const auto png = imaging::decode_image_file(result->path);
  ASSERT_TRUE(png) << png.error();
  ASSERT_EQ(png->height, 2640U);
  for (std::uint32_t y = 0; y < png->height; ++y) {
    for (std::uint32_t x = 0; x < png->width; ++x) {
      const unsigned char* p = png->pixels.data() + (std::size_t{y} * png->width + x) * 4;
      const std::uint32_t row = 30 + y;
      ASSERT_EQ((std::array<unsigned char, 4>{p[0], p[1], p[2], p[3]}),
                (std::array<unsigned char, 4>{static_cast<unsigned char>(2895 + x), static_cast<unsigned char>(row),
                                              static_cast<unsigned char>(row >> 8), 255}))
          << "row " << y << " column " << x;
    }
  }
}

TEST(ScrollCaptureTest, AtScale2ThePointerAndTheGrabsGoToTheSessionsMonitor) {
  Scrolling s;
  // Side by side at scale 2: the right one's logical origin (1280, 0) lies
  // inside the left one's physical pixels.
  s.screen->set_monitors({{.handle = 1, .x = 0, .y = 0, .width = 2560u, .height = 1600u, .scale = 2.0f, .primary = true},
                          {.handle = 2, .x = 2560, .y = 0, .width = 2560u, .height = 1600u, .scale = 2.0f}});
  s.w.session.set({"bg_1.lz4", 2, 1280, 0, 1280, 800});
  ASSERT_TRUE(s.run({100, 100, 200, 100}, 1));
  EXPECT_EQ(s.pointer.moves(), (std::vector<platform::ScreenPoint>{{2560 + 400, 300}}));
  EXPECT_EQ(s.screen->last_area(), (platform::ScreenRect{2560 + 200, 200, 400, 200}));
}

TEST(ScrollCaptureTest, ClippedFramesKeepTheRegionsOverlapAndFailuresSayWhere) {
  {  // 400 rows asked from row 600 of a 720-row monitor: 120-row frames, overlap 60.
    Scrolling s;
    s.screen->rows_per_50 = 60;
    const auto result = s.run({0, 600, 10, 400}, 2);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->height, 120U + 60U);
  }
  {
    Scrolling s;
    s.w.windows.add("capture");
    s.screen->fail_grabs("the screen is locked");
    EXPECT_EQ(s.run({0, 0, 10, 10}, 3).error(), "Capture failed: Failed to capture area: the screen is locked");
    EXPECT_FALSE(s.w.windows.window("capture")->visible);
    EXPECT_TRUE(std::filesystem::is_empty(s.w.captures()));
  }
  {
    Scrolling s;
    s.screen->fail_monitors("no display");
    EXPECT_TRUE(s.run({0, 0, 10, 10}, 3).error().starts_with("Failed to get monitor: "));
  }
}

}  // namespace
}  // namespace mq::capture
