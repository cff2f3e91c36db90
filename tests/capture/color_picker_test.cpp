// The colour under the pointer, read once and watched by the poller, over a
// scripted screen; the poller runs on real threads and the real clock.
#include "capture/color_picker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/log.hpp"
#include "fakes/recording_events.hpp"
#include "fakes/scripted_screen.hpp"

namespace mq::capture {
namespace {

using fakes::ScriptedScreen;
using platform::Rgb;
using platform::ScreenPoint;

// Tests the condition every 5 ms and gives up after 10 seconds. It returns as soon as the
// condition holds, so the long limit costs time only in a failing test, and a slow machine doesn't
// fail one by itself.
template <typename Condition>
bool eventually(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Fixture {
  std::shared_ptr<ScriptedScreen> screen = std::make_shared<ScriptedScreen>();
  // The launcher drops the work it is handed, so the grabber runs nothing in the background. The
  // poller is started by the picker and is not affected.
  std::shared_ptr<screen_grabber::ScreenGrabber> grabber =
      screen_grabber::ScreenGrabber::create(screen, base::system_clock(), [](std::function<void()>) {});
  fakes::RecordingEvents events;
  ColorPicker picker{grabber, base::system_clock()};

  Fixture() {
    screen->set_monitors({{.handle = 1, .width = 100u, .height = 100u}});
    screen->set_pointer(ScreenPoint{10, 20});
    screen->set_pixel(Rgb{255, 0, 0});
  }
  // Several tests end with a poller still running, so it is told to stop while the screen and the
  // events it uses are still there.
  ~Fixture() { picker.stop(); }

  // Each call also checks the name and the empty label of all the events so far, so a test that
  // reads payloads checks these too.
  std::vector<std::string> payloads() const {
    std::vector<std::string> out;
    for (const auto& e : events.events()) {
      EXPECT_EQ(e.name, "color-picked");
      EXPECT_EQ(e.label, "");
      out.push_back(e.payload);
    }
    return out;
  }
  std::size_t count(const std::string& payload) const {
    const auto all = payloads();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), payload));
  }
  // Waits until the poller has read at least `reads` more pixels.
  void wait_for_reads(int reads) {
    // The target counts from the reads made so far. One read may already be under way when a test
    // changes the screen, so callers ask for two or more to be sure that one saw the change.
    const int target = screen->pixel_reads() + reads;
    ASSERT_TRUE(eventually([&] { return screen->pixel_reads() >= target; }));
  }
};

TEST(ColorPickerTest, ReadsTheColourUnderThePointer) {
  ScriptedScreen screen;
  struct Case {
    Rgb pixel;
    ScreenPoint pointer;
    std::string text;
  };
  // Each channel is two upper-case hex digits with a leading zero where needed, so {1, 2, 3} gives
  // 010203. Coordinates are plain decimals and may be negative.
  const Case cases[] = {
      {{255, 0, 0}, {0, 0}, "#FF0000,0,0"},
      {{1, 2, 3}, {100, 200}, "#010203,100,200"},
      {{255, 255, 255}, {100, 200}, "#FFFFFF,100,200"},
      {{0xAB, 0xCD, 0xEF}, {-5, 300}, "#ABCDEF,-5,300"},  // a monitor left of the primary one
  };
  for (const Case& c : cases) {
    screen.set_pixel(c.pixel);
    screen.set_pointer(c.pointer);
    const auto color = pixel_under_cursor(screen);
    ASSERT_TRUE(color);
    EXPECT_EQ(picked_text(*color), c.text);
  }
  screen.set_pixel(base::unexpected(std::string("BadMatch")));
  EXPECT_EQ(pixel_under_cursor(screen).error(), "Failed to get pixel color");
  // Now both reads fail, and the pointer's error is the one returned: the pointer is read first.
  // Its message carries the system's text, while the pixel's does not.
  screen.set_pointer(base::unexpected(std::string("no pointer")));
  EXPECT_EQ(pixel_under_cursor(screen).error(), "GetCursorPos failed: no pointer");
}

TEST(ColorPickerTest, StartNeedsPermissionAndStartsOnePoller) {
  base::log::ScopedCapture log;
  Fixture f;
  f.picker.stop();  // without a poller: only the line
  EXPECT_TRUE(log.sink().contains(base::log::Level::Info, "[Capture] Color picker stopping..."));

  // A monitor list that can't be read is taken as missing permission, so the screen's own text
  // does not appear in the error. No poller may be left behind by the refused start.
  f.screen->fail_monitors("no display");
  EXPECT_EQ(f.picker.start(f.events).error(),
            "Screen capture permission required. Please grant in System Settings > Privacy & Security > Screen "
            "Recording.");
  EXPECT_EQ(f.picker.live_pollers(), 0);

  Fixture g;
  ASSERT_TRUE(g.picker.start(g.events));
  // A second start while a poller runs succeeds without adding another. The count is checked
  // without waiting, so it must already be right when start returns.
  ASSERT_TRUE(g.picker.start(g.events));
  EXPECT_EQ(g.picker.live_pollers(), 1);
  ASSERT_TRUE(eventually([&] { return g.payloads().size() == 1; }));
  EXPECT_EQ(g.payloads()[0], R"({"hex":"#FF0000","x":10,"y":20})");
}

TEST(ColorPickerTest, ReportsChangesOfColourOnly) {
  Fixture f;
  ASSERT_TRUE(f.picker.start(f.events));
  ASSERT_TRUE(eventually([&] { return f.payloads().size() == 1; }));
  // Neither this move nor the unreadable pixel below may add an event. The blue event then carries
  // x = 11, the pointer's place when the colour changed, and the comparison of the whole list
  // shows that nothing came in between.
  f.screen->set_pointer(ScreenPoint{11, 20});  // moved over the same colour
  f.wait_for_reads(2);
  f.screen->set_pixel(base::unexpected(std::string("unreadable")));  // skipped
  f.wait_for_reads(2);
  f.screen->set_pixel(Rgb{0, 0, 255});
  ASSERT_TRUE(eventually([&] { return f.payloads().size() == 2; }));
  EXPECT_EQ(f.payloads(), (std::vector<std::string>{R"({"hex":"#FF0000","x":10,"y":20})",
                                                    R"({"hex":"#0000FF","x":11,"y":20})"}));
}

// A stop and a start within one poll interval used to leave the old poller
// running beside the new one, and every change was reported twice.
TEST(ColorPickerTest, StopThenStartLeavesOnePollerAndOneEventPerChange) {
  Fixture f;
  ASSERT_TRUE(f.picker.start(f.events));
  ASSERT_TRUE(eventually([&] { return f.payloads().size() == 1; }));
  f.picker.stop();
  ASSERT_TRUE(f.picker.start(f.events));
  // The old poller ends at its next poll; the new one reports afresh.
  ASSERT_TRUE(eventually([&] { return f.picker.live_pollers() == 1; }));
  ASSERT_TRUE(eventually([&] { return f.payloads().size() == 2; }));

  f.screen->set_pixel(Rgb{0, 255, 0});
  const std::string green = R"({"hex":"#00FF00","x":10,"y":20})";
  ASSERT_TRUE(eventually([&] { return f.count(green) == 1; }));
  // A second poller would report the same green on its own next read, so four more reads give a
  // duplicate time to appear.
  f.wait_for_reads(4);
  EXPECT_EQ(f.count(green), 1u);

  f.picker.stop();
  ASSERT_TRUE(eventually([&] { return f.picker.live_pollers() == 0; }));
  // Taken only after the last poller has gone, so the count is final and one more read during the
  // sleep would show.
  const int reads = f.screen->pixel_reads();
  f.screen->set_pixel(Rgb{1, 1, 1});
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(f.screen->pixel_reads(), reads) << "a poller still runs";
  EXPECT_EQ(f.count(R"({"hex":"#010101","x":10,"y":20})"), 0u);
}

TEST(ColorPickerTest, StartAndStopStormsEndWithNoPoller) {
  Fixture f;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Threads 0 and 2 start the picker on even rounds and stop it on odd ones, threads 1 and 3
        // the other way round, so starts and stops keep meeting. In round 199 two threads still
        // call start, which is why one more stop follows the joins.
        if ((i + t) % 2 == 0) {
          ASSERT_TRUE(f.picker.start(f.events));
        } else {
          f.picker.stop();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  f.picker.stop();
  ASSERT_TRUE(eventually([&] { return f.picker.live_pollers() == 0; }));
  const std::size_t events = f.payloads().size();
  f.screen->set_pixel(Rgb{9, 9, 9});
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(f.payloads().size(), events);
}

}  // namespace
}  // namespace mq::capture
