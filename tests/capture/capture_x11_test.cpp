// Screen capture end to end on real X servers: a 2560 x 800 screen split
// into a primary monitor "right" and a monitor "left" (RandR monitors set
// with xrandr), covered by a test client's window showing a known pattern.
// The captures are decoded from their files and compared byte for byte, on
// a 24-bit screen with MIT-SHM, one without MIT-SHM and a 16-bit one. Then
// the capturable window list under openbox, the colour picker, and a GIF
// recording of a window cycling three colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "capture/basic.hpp"
#include "capture/color_picker.hpp"
#include "capture/frame_file.hpp"
#include "capture/gif.hpp"
#include "capture/window_list.hpp"
#include "fakes/capture_world.hpp"
#include "fakes/desktop.hpp"
#include "fakes/recording_events.hpp"
#include "fakes/windows.hpp"
#include "platform/x11/screen_capture.hpp"
#include "support/screen_pattern.hpp"
#include "vellum/temp_dir.hpp"

// After every other header: Xlib's macros (None, ...) break GoogleTest's.
#include <gif_lib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mq::capture {
namespace {

using testing::X11Display;

// One screen set-up to test on. The depth and args go to the X server, shared_memory is what the
// capture code must report on it, and the bit counts say how finely that screen can show each
// colour, which decides the expected pixels.
struct Server {
  std::string name;
  int depth;
  std::vector<std::string> args;
  bool shared_memory;
  int red_bits, green_bits, blue_bits;

  // GoogleTest finds this by argument lookup and prints the name for a parameter instead of its
  // raw bytes.
  friend void PrintTo(const Server& s, std::ostream* out) { *out << s.name; }
};

// The program's capture parts on one display.
struct Capture {
  std::shared_ptr<platform::x11::X11ScreenCapture> facility;
  std::shared_ptr<screen_grabber::ScreenGrabber> grabber;
  vellum::testing::TempDir dir;
  fakes::FakeWindows windows;
  fakes::RecordingEvents events;
  lib::Runtime runtime{2};
  fakes::FakeMonitors monitors;
  lib::AppHandle app{windows, events, runtime, monitors,
                     [this] { return base::Result<std::filesystem::path, std::string>(dir.path()); }};

  // A constructor can't use GoogleTest's ASSERT macros, which return from the function, so a
  // display that won't open is reported by throwing; GoogleTest turns the exception into a failed
  // test.
  explicit Capture(const X11Display& display) {
    auto opened = platform::x11::X11ScreenCapture::open(display.name());
    if (!opened) throw std::runtime_error(opened.error());
    facility = std::move(opened).value();
    facility->set_window_scale(1);
    // With no launcher given, the grabber uses its default one, and it runs on the system clock,
    // so waits in these tests take real time.
    grabber = screen_grabber::ScreenGrabber::create(facility, base::system_clock());
  }
};

class CaptureX11Test : public ::testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    const Server& s = GetParam();
    // The order counts: the server must run before its monitors are defined, and the monitors and
    // the pattern are in place before the capture code connects to the display.
    display_ = std::make_unique<X11Display>(X11Display::Options{
        .window_manager = true, .width = 2560, .height = 800, .depth = s.depth, .server_args = s.args});
    // The leading star marks the primary monitor, as in xrandr's own syntax, and is not part of
    // the name: the tests expect "right".
    testing::set_monitor(*display_, "left", 1280, 800, 0, 0, "screen");
    testing::set_monitor(*display_, "*right", 1280, 800, 1280, 0);
    // The window covers the whole screen from (0, 0), so a desktop position is also a position in
    // the pattern, and expected pixels can be computed from desktop coordinates alone.
    testing::show_pattern(*display_, {"--override", "--geometry", "2560x800+0+0"});
    capture_ = std::make_unique<Capture>(*display_);
  }

  // Decodes a stored capture and compares it with the pattern from (left, top).
  void expect_pattern(const records::CaptureResult& result, std::int64_t left, std::int64_t top) {
    const Server& s = GetParam();
    const auto frame = read_lz4_frame(result.path);
    ASSERT_TRUE(frame) << frame.error().text;
    ASSERT_EQ(frame->width(), result.width);
    ASSERT_EQ(frame->height(), result.height);
    for (std::uint32_t y = 0; y < result.height; ++y) {
      for (std::uint32_t x = 0; x < result.width; ++x) {
        const std::uint8_t* p = frame->data() + (std::uint64_t{y} * result.width + x) * 4;
        // The expected colour is worked out at the screen's own precision. On the 16-bit screen
        // that is 5, 6 and 5 bits, so the comparison can stay exact instead of allowing a
        // tolerance.
        const auto want = testing::pattern_at(left + x, top + y, s.red_bits, s.green_bits, s.blue_bits);
        ASSERT_EQ((testing::Rgb8{p[0], p[1], p[2]}), want) << "at " << x << "," << y;
        ASSERT_EQ(p[3], 0xFF);
      }
    }
  }

  // Members are destroyed in reverse order, so the capture parts let go of their connection while
  // the X server is still running.
  std::unique_ptr<X11Display> display_;
  std::unique_ptr<Capture> capture_;
};

TEST_P(CaptureX11Test, MonitorsRegionsAndWindowsDecodeByteExact) {
  screen_grabber::ScreenGrabber& grabber = *capture_->grabber;
  // Makes sure the server really puts the code on the intended path. Without this check the run
  // without MIT-SHM could quietly repeat the shared-memory one and still pass.
  EXPECT_EQ(capture_->facility->uses_shared_memory(), GetParam().shared_memory);

  const auto monitors = get_monitors(grabber);
  ASSERT_TRUE(monitors) << monitors.error();
  ASSERT_EQ(monitors->size(), 2u);
  // The primary monitor comes first in the list although it was defined second.
  const records::MonitorInfo& right = (*monitors)[0];
  const records::MonitorInfo& left = (*monitors)[1];
  // The server chooses the ids, so each record is compared with its own id, and the check that
  // follows only asks that the two differ. The captures below then use these ids.
  EXPECT_EQ(right, (records::MonitorInfo{right.id, "right", 1280, 0, 1280, 800, 1.0, true}));
  EXPECT_EQ(left, (records::MonitorInfo{left.id, "left", 0, 0, 1280, 800, 1.0, false}));
  EXPECT_NE(right.id, left.id);

  const auto of_left = capture_monitor(grabber, capture_->app, left.id);
  ASSERT_TRUE(of_left) << of_left.error();
  expect_pattern(*of_left, 0, 0);
  const auto of_right = capture_monitor(grabber, capture_->app, right.id);
  ASSERT_TRUE(of_right) << of_right.error();
  expect_pattern(*of_right, 1280, 0);
  const auto full = capture_fullscreen(grabber, capture_->app);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->width, 1280u);
  expect_pattern(*full, 1280, 0);

  // Across the seam: cut from the monitor holding the corner.
  const auto region = capture_region(grabber, capture_->app, {1200, 100, 200, 50});
  ASSERT_TRUE(region) << region.error();
  EXPECT_EQ(region->width, 80u);
  expect_pattern(*region, 1200, 100);

  // A managed window: its client area as the screen shows it.
  const auto managed =
      testing::show_pattern(*display_, {"--title", "mq-managed", "--geometry", "200x150+1400+200"});
  // The window manager frames and places the window in its own time, so the client area is read
  // back rather than taken from the geometry asked for. The wait ends once the size is right and
  // the grabber can find the window; rect then holds the last reading, which is where the pattern
  // comparison starts.
  platform::ScreenRect rect;
  ASSERT_TRUE(X11Display::wait_until([&] {
    auto read = capture_->facility->window_rect({managed.id});
    if (read) rect = *read;
    return read && rect.width == 200 && rect.height == 150 && grabber.find_window(managed.id).has_value();
  }));
  const auto window = capture_window(grabber, capture_->app, static_cast<std::uint32_t>(managed.id));
  ASSERT_TRUE(window) << window.error();
  EXPECT_EQ(window->width, 200u);
  expect_pattern(*window, rect.x, rect.y);
}

// The second server is started with the MIT-SHM extension switched off. The names become part of
// the test names, where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Screens, CaptureX11Test,
                         ::testing::Values(Server{"Depth24", 24, {}, true, 8, 8, 8},
                                           Server{"WithoutSharedMemory", 24, {"-extension", "MIT-SHM"}, false, 8, 8, 8},
                                           Server{"Depth16", 16, {}, true, 5, 6, 5}),
                         [](const auto& info) { return info.param.name; });

TEST(CaptureWindowsX11Test, ListsTheCapturableWindowsOfTheSessionsMonitor) {
  X11Display display({.window_manager = true, .width = 2560, .height = 800});
  testing::set_monitor(display, "left", 1280, 800, 0, 0, "screen");
  testing::set_monitor(display, "*right", 1280, 800, 1280, 0);
  const auto show = [&](std::vector<std::string> options) { return testing::show_pattern(display, options); };
  // Three sizes around the limit: 31 and 30 pixels are listed in the end, 29 is not. The titles
  // differ in case, and "Mq 30" must come before "mq 31" although it was opened later.
  const auto w31 = show({"--title", "mq 31", "--geometry", "31x31+1400+100"});
  const auto w30 = show({"--title", "Mq 30", "--geometry", "30x30+1500+100"});
  show({"--title", "mq 29", "--geometry", "29x29+1600+100"});
  show({"--type", "utility", "--geometry", "100x100+1700+100"});  // untitled helper
  const auto minimised = show({"--title", "mq minimised", "--geometry", "100x100+1400+300"});
  const auto elsewhere = show({"--title", "mq on desktop 2", "--geometry", "100x100+1600+300"});
  show({"--title", "mq on the left", "--geometry", "100x100+100+100"});
  // Both changes are made by xdotool from outside, as a user's would be. Desktops are counted from
  // 0 there, so "1" is the second desktop, the one named in the window's title.
  ASSERT_EQ(display.run({"xdotool", "windowminimize", "--sync", std::to_string(minimised.id)}), 0);
  ASSERT_EQ(display.run({"xdotool", "set_desktop_for_window", std::to_string(elsewhere.id), "1"}), 0);

  // One of this process's own windows.
  Display* own = XOpenDisplay(display.name().c_str());
  ASSERT_NE(own, nullptr);
  const Window mine = XCreateSimpleWindow(own, DefaultRootWindow(own), 1400, 500, 200, 200, 0, 0, 0);
  const char* title = "mq mine";
  // The title is given as 8-bit items with a length of 7, the characters of "mq mine" without the
  // terminating zero.
  XChangeProperty(own, mine, XInternAtom(own, "_NET_WM_NAME", False), XInternAtom(own, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title), 7);
  // Xlib reads 32-bit property data as an array of long, even where long has 64 bits. A pid_t
  // passed here would be read past its end on such systems.
  const long pid = getpid();
  XChangeProperty(own, mine, XInternAtom(own, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XMapWindow(own, mine);
  // Waits until the server has handled the requests, so the window exists before the list is read
  // and its absence from the list means something.
  XSync(own, False);

  Capture capture(display);
  // The facility's own list already leaves out the untitled helper, the window on the other
  // desktop and this process's window. The wait is for the window manager to catch up with the
  // changes above.
  ASSERT_TRUE(X11Display::wait_until([&] {
    auto all = capture.facility->windows();
    return all && all->size() == 5;  // 31, 30, 29, the minimised one and the one on the left
  }));
  Session session;
  // The session is on the right monitor, whose origin is x = 1280. list_capture_windows drops the
  // minimised window, the 29-pixel one and the one on the left monitor, and gives positions
  // relative to that origin: a client area at x = 1500 is listed at 220.
  session.set({"bg_1.lz4", 1.0, 1280, 0, 1280, 800});
  const auto listed = list_capture_windows(*capture.grabber, session);
  ASSERT_TRUE(listed) << listed.error();
  const auto rect = [&](const testing::PatternWindow& w) { return capture.facility->window_rect({w.id}).value(); };
  const platform::ScreenRect r30 = rect(w30), r31 = rect(w31);
  EXPECT_EQ(*listed, (std::vector<records::WindowInfo>{
                         {static_cast<std::uint32_t>(w30.id), "Mq 30", "Mq 30", r30.x - 1280, r30.y, 30, 30, false},
                         {static_cast<std::uint32_t>(w31.id), "mq 31", "mq 31", r31.x - 1280, r31.y, 31, 31, false},
                     }));
  XCloseDisplay(own);
}

TEST(ColorPickerX11Test, ReadsTheRootAndReportsChangesUntilStopped) {
  X11Display display({.width = 200, .height = 200});
  Capture capture(display);
  ASSERT_EQ(display.run({"xsetroot", "-solid", "#FF0000"}), 0);
  ASSERT_EQ(display.run({"xdotool", "mousemove", "10", "20"}), 0);
  const auto color = pixel_under_cursor(*capture.facility);
  ASSERT_TRUE(color) << color.error();
  EXPECT_EQ(picked_text(*color), "#FF0000,10,20");

  ColorPicker picker(capture.grabber, base::system_clock());
  ASSERT_TRUE(picker.start(capture.events));
  // Counts the reports so far. The first one comes without any change of colour, since the picker
  // has reported nothing yet; the second needs the new root colour.
  const auto events = [&] { return capture.events.events().size(); };
  ASSERT_TRUE(X11Display::wait_until([&] { return events() == 1; }));
  ASSERT_EQ(display.run({"xsetroot", "-solid", "#010203"}), 0);
  ASSERT_TRUE(X11Display::wait_until([&] { return events() == 2; }));
  EXPECT_EQ(capture.events.events()[1].payload, R"({"hex":"#010203","x":10,"y":20})");
  // Over the same colour elsewhere: nothing new.
  ASSERT_EQ(display.run({"xdotool", "mousemove", "30", "40"}), 0);
  // An event that must not come can't be waited for, so the test gives the poller time for further
  // reads and then checks that the count is unchanged.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(events(), 2u);

  picker.stop();
  // The poller has to be gone before the root changes colour; a poll still under way could
  // otherwise report the blue.
  ASSERT_TRUE(X11Display::wait_until([&] { return picker.live_pollers() == 0; }));
  ASSERT_EQ(display.run({"xsetroot", "-solid", "#0000FF"}), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(events(), 2u);
}

// A window of the test's own whose background turns red, green, blue, red,
// ... every `period`, until the object goes.
class CyclingWindow {
 public:
  CyclingWindow(const X11Display& display, std::chrono::milliseconds period)
      : x_(XOpenDisplay(display.name().c_str())) {
    if (x_ == nullptr) throw std::runtime_error("cannot open " + display.name());
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    window_ = XCreateWindow(x_, DefaultRootWindow(x_), 0, 0, 200, 150, 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect, &attributes);
    // The first colour is set before the window is mapped, so it is red from the moment it
    // appears. The thread starts last, when the constructor has finished with the connection, so
    // the two never use it at the same time.
    paint(0);
    XMapRaised(x_, window_);
    XSync(x_, False);
    cycler_ = std::jthread([this, period](std::stop_token stop) {
      // Starts at 1 because colour 0 is already painted. A stop is noticed only after the current
      // sleep and one more paint, so ending the thread can take a full period.
      for (int i = 1; !stop.stop_requested(); ++i) {
        std::this_thread::sleep_for(period);
        paint(i % 3);
      }
    });
  }
  ~CyclingWindow() {
    // Assigning an empty jthread asks the old one to stop and joins it. This must come before the
    // window and the connection go, since the thread paints through both.
    cycler_ = {};
    XDestroyWindow(x_, window_);
    XCloseDisplay(x_);
  }

  // Pixel values in the form 0xRRGGBB, the same packing that rgb() below gives a GIF colour, so
  // the two can be compared directly.
  static constexpr unsigned long kColours[] = {0xFF0000, 0x00FF00, 0x0000FF};

 private:
  void paint(int colour) {
    // A new background doesn't show until the window is cleared, and the sync makes the server
    // carry out both requests now rather than when Xlib's buffer fills.
    XSetWindowBackground(x_, window_, kColours[colour]);
    XClearWindow(x_, window_);
    XSync(x_, False);
  }

  Display* x_;
  Window window_ = 0;
  std::jthread cycler_;
};

unsigned long rgb(const GifColorType& c) { return (static_cast<unsigned long>(c.Red) << 16) | (c.Green << 8) | c.Blue; }

TEST(GifRecordingX11Test, ASecondOfAWindowCyclingThreeColoursDecodesToThem) {
  X11Display display({.width = 400, .height = 300});
  Capture capture(display);
  fakes::CaptureWorld world;  // the focus, clipboard and store the environment names
  // A real screen, clock and thread starter, with fakes for the rest. Callbacks meant for later
  // are dropped, the store is a null pointer and the end of the copy toast does nothing, so the
  // test covers recording, the file and the editor window.
  Environment env{.app = capture.app,
                  .grabber = *capture.grabber,
                  .session = world.session,
                  .clock = base::system_clock(),
                  .unix_millis = timestamp_millis,
                  .after = [](std::chrono::milliseconds, std::function<void()>) {},
                  .start_thread = screen_grabber::start_detached,
                  .focus = world.focus,
                  .clipboard = world.clipboard,
                  .store = [] { return std::shared_ptr<db::Database>(); },
                  .end_copy_toast = [](bool) {}};
  RunTimeWindows windows(env);
  GifRecorder recorder(env, windows);
  CyclingWindow cycling(display, std::chrono::milliseconds(250));

  // The region lies wholly inside the window: 20 + 160 = 180 of 200 across and 20 + 120 = 140 of
  // 150 down. Every pixel of a frame should therefore have the window's colour.
  ASSERT_TRUE(recorder.start({{20, 20, 160, 120}, 10, 10, false}));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto result = recorder.stop();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->width, 160U);
  EXPECT_EQ(result->height, 120U);
  // A second at a tenth of a second per frame gives about ten frames. The range allows one more
  // and, for a slow machine, about half as many. With a new colour every 250 ms, all three are
  // shown within that second.
  EXPECT_GE(result->frame_count, 5U);
  EXPECT_LE(result->frame_count, 11U);
  EXPECT_TRUE(capture.windows.window("editor_1"));

  int error = 0;
  GifFileType* gif = DGifOpenFileName(result->path.c_str(), &error);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  ASSERT_EQ(gif->ImageCount, static_cast<int>(result->frame_count));
  std::set<unsigned long> seen;
  bool loops = false;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock control;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
    // GIF delays are in hundredths of a second, so 10 is a tenth of a second.
    EXPECT_EQ(control.DelayTime, 10);
    // The loop setting takes two neighbouring blocks, the application's name and then its data, so
    // they are examined in pairs. Writing e + 1 on the left keeps a frame with no blocks or just
    // one out of the loop. The data is a 1 followed by the repeat count, low byte first, where 0
    // means repeat for ever.
    for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& block = image.ExtensionBlocks[e];
      const ExtensionBlock& next = image.ExtensionBlocks[e + 1];
      loops = loops || (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                        std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 &&
                        next.Bytes[0] == 1 && next.Bytes[1] == 0 && next.Bytes[2] == 0);
    }
    // Each frame is one of the three colours, exactly, all over.
    const GifColorType first = image.ImageDesc.ColorMap->Colors[image.RasterBits[0]];
    const unsigned long colour = rgb(first);
    EXPECT_NE(std::find(std::begin(CyclingWindow::kColours), std::end(CyclingWindow::kColours), colour),
              std::end(CyclingWindow::kColours))
        << std::hex << colour;
    // Pixels are compared by colour and not by palette index, because each frame has its own
    // colour map. One differing pixel would mean dithering, a rounded palette entry or a frame
    // caught between two colours.
    for (int p = 0; p < 160 * 120; ++p) {
      const GifColorType c = image.ImageDesc.ColorMap->Colors[image.RasterBits[p]];
      ASSERT_EQ(rgb(c), colour) << "frame " << i << " pixel " << p;
    }
    seen.insert(colour);
  }
  EXPECT_TRUE(loops);
  // Every frame could be a valid colour and still be the same one. All three must occur, which
  // shows that the recording followed the window.
  EXPECT_EQ(seen.size(), 3U);
  DGifCloseFile(gif, &error);
}

}  // namespace
}  // namespace mq::capture
