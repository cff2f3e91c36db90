// The capture window's life over fakes: starting a capture (building the
// window or reusing it), the background frame's two announcements, the
// show, hide, close and prepare commands, the idle destroy on virtual time
// and the start-up pre-heat.
#include "capture/window.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "capture/frame_file.hpp"
#include "fakes/capture_world.hpp"

namespace mq::capture {
namespace {

using fakes::CaptureWorld;
using fakes::ScriptedScreen;
using namespace std::chrono_literals;

// A 4 x 2 primary monitor at the origin and, right of it, a 2560 x 1440
// one at 150 % holding the pointer.
void two_monitors(CaptureWorld& w, float scale = 1.5f) {
  w.screen->set_monitors({{.handle = 1, .x = 0, .y = 0, .width = 4u, .height = 2u, .primary = true},
                          {.handle = 2, .x = 2880, .y = 0, .width = 2560u, .height = 1440u, .scale = scale}});
  w.screen->set_pointer(platform::ScreenPoint{3000, 10});
}

std::string path_of(const CaptureWorld& w, std::string_view name) { return (w.captures() / name).string(); }

TEST(CaptureWindowTest, AFirstCaptureBuildsTheWindowAndAnnouncesTheRawThenTheLz4Frame) {
  CaptureWorld w;
  two_monitors(w);
  ASSERT_TRUE(start_capture(w.env));

  EXPECT_TRUE(w.session.capture_active());
  const auto session = w.session.get();
  ASSERT_TRUE(session);
  EXPECT_EQ(*session, (CaptureSession{path_of(w, "bg_1700000000000.lz4"), 1.5, 1920, 0, 1706, 960}));

  const auto window = w.windows.window("capture");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->config.url, "/#/capture");
  EXPECT_EQ(window->config.title, "Screenshot");
  EXPECT_EQ(window->config.size, (context::LogicalSize{2560 / 1.5, 960}));
  EXPECT_EQ(window->config.position, (context::LogicalPosition{1920, 0}));
  EXPECT_FALSE(window->visible);  // the page's show_capture_window shows it
  EXPECT_FALSE(window->config.resizable);
  EXPECT_FALSE(window->config.decorations);
  EXPECT_TRUE(window->config.always_on_top && window->config.transparent && window->config.skip_taskbar);

  const std::string raw = path_of(w, "bg_1700000000000.raw");
  const std::string lz4 = path_of(w, "bg_1700000000000.lz4");
  auto frame = read_raw_frame(raw);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width(), 2560u);
  EXPECT_EQ(frame->data()[0], ScriptedScreen::pattern(2880, 0).red);
  ASSERT_EQ(w.events.events().size(), 1u);
  EXPECT_EQ(w.events.events()[0].name, "capture-background-ready");
  EXPECT_EQ(w.events.events()[0].payload, R"({"path":")" + raw +
                                               R"(","format":"raw","temp":true,"logicalWidth":1706.6666666666667,)"
                                               R"("logicalHeight":960.0,"scale":1.5})");

  // The frozen frame lies under the page before the window ever shows.
  EXPECT_EQ(window->underlay_width, 2560u);
  EXPECT_EQ(window->underlay_height, 1440u);

  EXPECT_EQ(w.run_threads(), 1);
  EXPECT_TRUE(read_lz4_frame(lz4));
  ASSERT_EQ(w.events.events().size(), 2u);
  EXPECT_EQ(w.events.events()[1].payload,
            R"({"path":")" + lz4 + R"(","format":"lz4","logicalWidth":1706.6666666666667,"logicalHeight":960.0,"scale":1.5})");
  // The raw frame stays readable while the capture lasts: the page may fetch it late.
  EXPECT_TRUE(std::filesystem::exists(raw));
  close_capture_window(w.env, false);
  EXPECT_FALSE(std::filesystem::exists(raw));
  EXPECT_EQ(w.windows.window("capture")->underlay_width, 0u);
}

TEST(CaptureWindowTest, AnExistingWindowIsReusedInOrder) {
  CaptureWorld w;
  two_monitors(w, 1.0f);
  w.windows.add("capture", false);
  w.session.set_destroy_deadline(123);
  ASSERT_TRUE(start_capture(w.env));
  EXPECT_EQ(w.session.destroy_deadline(), 0u);
  EXPECT_EQ(w.windows.calls(), (std::vector<std::string>{"hide capture", "move capture", "size capture",
                                                          "on-top capture", "fixed capture", "underlay capture",
                                                          "show capture", "focus capture"}));
  const auto window = w.windows.window("capture");
  EXPECT_EQ(window->position, (context::LogicalPosition{2880, 0}));
  EXPECT_EQ(window->size, (context::LogicalSize{2560, 1440}));
  EXPECT_TRUE(window->visible && window->focused);
  EXPECT_EQ(w.clock.elapsed(), 10ms);  // the page gets its reset before the window shows
  ASSERT_EQ(w.events.events().size(), 2u);
  EXPECT_EQ(w.events.events()[0].name, "capture-reset");
  EXPECT_EQ(w.events.events()[0].payload, "null");
  EXPECT_EQ(w.events.events()[1].name, "capture-background-ready");
}

TEST(CaptureWindowTest, FailuresBeforeTheSessionLeaveNoneAndARawWriteFailureSendsOnlyTheLz4Event) {
  CaptureWorld w;
  w.screen->set_monitors({});
  w.screen->set_pointer(base::unexpected(std::string("no pointer")));
  EXPECT_EQ(start_capture(w.env).error(), "No monitors found");
  EXPECT_FALSE(w.session.capture_active());  // a failed start leaves no capture going
  EXPECT_FALSE(w.session.get());

  two_monitors(w);
  // A folder where the raw file goes: its write fails, the LZ4 one does not.
  std::filesystem::create_directories(w.captures() / "bg_1700000000000.raw");
  ASSERT_TRUE(start_capture(w.env));
  EXPECT_TRUE(w.events.events().empty());
  w.run_threads();
  ASSERT_EQ(w.events.events().size(), 1u);
  EXPECT_NE(w.events.events()[0].payload.find(R"("format":"lz4")"), std::string::npos);

  w.windows.refuse_create = "no windows today";
  ASSERT_TRUE(w.windows.destroy("capture"));
  EXPECT_EQ(start_capture(w.env).error(), "Failed to create capture window: no windows today");
  EXPECT_TRUE(w.session.get());  // already stored, as the window build comes after
}

TEST(CaptureWindowTest, AnOlderCaptureCompressorFinishingLateStaysSilent) {
  CaptureWorld w;
  two_monitors(w);
  ASSERT_TRUE(start_capture(w.env));
  w.clock.advance(5ms);
  ASSERT_TRUE(start_capture(w.env));
  ASSERT_EQ(w.kept_threads(), 2u);
  w.run_thread(1);  // the newer capture's compressor first
  w.run_thread(0);
  std::vector<std::string> announced;
  for (const auto& e : w.events.events()) {
    if (e.name == "capture-background-ready") announced.push_back(e.payload.substr(0, e.payload.find(',')));
  }
  EXPECT_EQ(announced, (std::vector<std::string>{R"({"path":")" + path_of(w, "bg_1700000000000.raw") + "\"",
                                                 R"({"path":")" + path_of(w, "bg_1700000000005.raw") + "\"",
                                                 R"({"path":")" + path_of(w, "bg_1700000000005.lz4") + "\""}));
  // The older frame is still written, and its raw twin gone.
  EXPECT_TRUE(std::filesystem::exists(path_of(w, "bg_1700000000000.lz4")));
  EXPECT_FALSE(std::filesystem::exists(path_of(w, "bg_1700000000000.raw")));
}

// The page names the frame it showed when it closes. A close sent for a
// capture that has just ended, arriving after the hotkey began the next one,
// leaves the new capture alone; one for the current frame (either file)
// ends it, and so does one that names nothing.
TEST(CaptureWindowTest, ACloseOfAnEarlierCaptureNeverEndsANewerOne) {
  CaptureWorld w;
  two_monitors(w);
  ASSERT_TRUE(start_capture(w.env));
  const std::string first = path_of(w, "bg_1700000000000.raw");
  w.clock.advance(5ms);
  ASSERT_TRUE(start_capture(w.env));
  close_capture_window(w.env, false, first);
  EXPECT_TRUE(w.session.capture_active());
  EXPECT_NE(w.windows.window("capture")->position, kParked);

  const std::string second = w.session.get()->background_path;
  close_capture_window(w.env, false, std::filesystem::path(second).replace_extension("raw").string());
  EXPECT_FALSE(w.session.capture_active());
  EXPECT_EQ(w.windows.window("capture")->position, kParked);

  w.clock.advance(5ms);
  ASSERT_TRUE(start_capture(w.env));
  close_capture_window(w.env, false, w.session.get()->background_path);
  EXPECT_FALSE(w.session.capture_active());
  ASSERT_TRUE(start_capture(w.env));
  close_capture_window(w.env, false);
  EXPECT_FALSE(w.session.capture_active());
}

TEST(CaptureWindowTest, ClearingTheSessionResetsAllOfIt) {
  Session session;
  const std::uint64_t first = session.begin();
  session.set({"bg_1.lz4", 1, 0, 0, 10, 10});
  session.set_destroy_deadline(99);
  session.clear();
  EXPECT_FALSE(session.get());
  EXPECT_FALSE(session.capture_active());
  EXPECT_EQ(session.destroy_deadline(), 0u);
  EXPECT_GT(session.begin(), first);
  EXPECT_FALSE(session.end(first));
  EXPECT_TRUE(session.capture_active());
}

TEST(CaptureWindowTest, ShowHideCloseAndPrepare) {
  CaptureWorld w;
  w.windows.add("capture", false);
  // Before any capture: the pre-heated window stays hidden.
  ASSERT_TRUE(show_capture_window(*w.env));
  EXPECT_FALSE(w.windows.window("capture")->visible);

  w.session.set({"bg_1.lz4", 2, -960, 0, 960, 540});
  w.session.set_capture_active(true);
  hide_capture_window(*w.env);
  EXPECT_EQ(w.windows.window("capture")->position, kParked);
  ASSERT_TRUE(show_capture_window(*w.env));
  EXPECT_EQ(w.windows.window("capture")->position, (context::LogicalPosition{-960, 0}));
  EXPECT_TRUE(w.windows.window("capture")->visible && w.windows.window("capture")->focused);

  close_capture_window(w.env, false);
  EXPECT_FALSE(w.session.capture_active());
  EXPECT_FALSE(w.windows.window("capture")->visible);
  EXPECT_EQ(w.windows.window("capture")->position, kParked);
  EXPECT_TRUE(w.journal.entries().empty());  // the focus stays
  EXPECT_TRUE(w.session.get());              // closing keeps the session
  close_capture_window(w.env, std::nullopt);
  EXPECT_EQ(w.journal.entries(), std::vector<std::string>{"0 restore focus"});

  ASSERT_TRUE(w.windows.set_size("capture", {1, 1}));
  prepare_capture_window(*w.env, true);
  const auto window = w.windows.window("capture");
  EXPECT_EQ(window->size, (context::LogicalSize{960, 540}));
  EXPECT_EQ(window->position, (context::LogicalPosition{-960, 0}));
  EXPECT_FALSE(window->visible || window->resizable);
  EXPECT_TRUE(window->always_on_top);
  EXPECT_EQ(w.session.destroy_deadline(), 0u);
  EXPECT_FALSE(w.session.capture_active());
  std::size_t resets = 0;
  for (const auto& e : w.events.events()) resets += e.name == "capture-reset" && e.payload == "null";
  EXPECT_EQ(resets, 3u);  // two closes and the prepare

  // Without a window, every command still does its own part.
  ASSERT_TRUE(w.windows.destroy("capture"));
  w.session.set_capture_active(true);
  EXPECT_TRUE(show_capture_window(*w.env));
  close_capture_window(w.env, true);
  EXPECT_FALSE(w.session.capture_active());
  EXPECT_NE(w.session.destroy_deadline(), 0u);
}

// A page that loaded after both announcements gets the LZ4 frame again when
// it asks to be shown; before the LZ4 file exists nothing is repeated.
TEST(CaptureWindowTest, ShowAnnouncesTheWrittenFrameAgainForALatePage) {
  CaptureWorld w;
  two_monitors(w);
  ASSERT_TRUE(start_capture(w.env));
  ASSERT_TRUE(show_capture_window(*w.env));
  ASSERT_EQ(w.events.events().size(), 1u);  // the raw frame only
  EXPECT_EQ(w.run_threads(), 1);
  ASSERT_EQ(w.events.events().size(), 2u);
  ASSERT_TRUE(show_capture_window(*w.env));
  ASSERT_EQ(w.events.events().size(), 3u);
  EXPECT_EQ(w.events.events()[2].name, "capture-background-ready");
  EXPECT_EQ(w.events.events()[2].payload, R"({"path":")" + path_of(w, "bg_1700000000000.lz4") +
                                              R"(","format":"lz4","logicalWidth":1706.0,"logicalHeight":960.0,"scale":1.5})");
}

TEST(CaptureWindowTest, ShowWithoutASessionShowsTheWindowWhereItIs) {
  CaptureWorld w;
  w.session.set_capture_active(true);
  w.windows.add("capture", false);
  EXPECT_TRUE(show_capture_window(*w.env));
  EXPECT_EQ(w.windows.window("capture")->position, std::nullopt);
  EXPECT_TRUE(w.windows.window("capture")->visible);
}

TEST(CaptureWindowTest, TheIdleWindowGoesAnHourAfterTheLastCloseUnlessReArmed) {
  CaptureWorld w;
  w.windows.add("capture", false);
  close_capture_window(w.env, false);  // at T
  EXPECT_EQ(w.session.destroy_deadline(), CaptureWorld::kUnixStartMillis / 1000 + 3600);
  w.clock.advance(10min);
  close_capture_window(w.env, false);  // at T + 10 min moves the deadline
  w.clock.advance(3601s - 10min);      // the first timer wakes: not yet
  EXPECT_TRUE(w.windows.exists("capture"));
  w.clock.advance(10min - 1s);
  EXPECT_TRUE(w.windows.exists("capture"));
  w.clock.advance(1s);  // T + 10 min + 3601 s
  EXPECT_FALSE(w.windows.exists("capture"));

  // prepare (or a new capture) cancels every pending destroy.
  w.windows.add("capture", false);
  close_capture_window(w.env, false);
  w.clock.advance(1h);
  prepare_capture_window(*w.env, false);
  w.clock.advance(2h);
  EXPECT_TRUE(w.windows.exists("capture"));
}

TEST(CaptureWindowTest, MonitorLogicalInfoDividesByTheScale) {
  CaptureWorld w;
  w.screen->set_monitors({{.handle = 9, .x = 2880, .y = 0, .width = 2880u, .height = 1620u, .scale = 1.5f}});
  EXPECT_EQ(get_monitor_logical_info(*w.grabber, {9}), (MonitorLogicalInfo{1920, 0, 1920, 1080, 1.5}));
  w.screen->set_monitors({{.handle = 9, .x = 10, .y = 0, .width = 20u, .height = 10u,
                           .scale = base::unexpected(std::string("unreadable"))}});
  EXPECT_EQ(get_monitor_logical_info(*w.grabber, {9}), (MonitorLogicalInfo{10, 0, 20, 10, 1}));
}

TEST(CaptureWindowTest, PreheatBuildsTheHiddenWindowAfterHalfASecond) {
  CaptureWorld w;
  two_monitors(w);
  preheat_capture_window(w.env);
  w.clock.advance(499ms);
  EXPECT_FALSE(w.windows.exists("capture"));
  w.clock.advance(1ms);
  const auto window = w.windows.window("capture");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->config.size, (context::LogicalSize{100, 100}));
  EXPECT_EQ(window->config.position, kParked);
  EXPECT_FALSE(window->visible || window->config.focus);
  EXPECT_TRUE(window->config.visible_on_all_workspaces);
  EXPECT_GE(w.screen->monitor_listings(), 1);  // the monitor cache's pre-heat followed
  ASSERT_TRUE(show_capture_window(*w.env));
  EXPECT_FALSE(w.windows.window("capture")->visible);

  // A window made meanwhile is left alone.
  preheat_capture_window(w.env);
  w.clock.advance(1s);
  EXPECT_EQ(w.windows.calls(), std::vector<std::string>{"create capture"});
}

}  // namespace
}  // namespace mq::capture
