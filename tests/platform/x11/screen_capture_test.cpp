// What the X11 screen-capture facility adds to the X server's answers: the
// monitor of a server without RandR 1.5, window titles in their encodings,
// window grabs that cannot be made, the scale it is told and single pixels.
// (Captures of whole monitors, regions and windows, byte for byte, are
// tested with the capture commands.)
#include "platform/x11/screen_capture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/x11_display.hpp"

// After every other header: Xlib's macros (None, ...) break GoogleTest's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mq::platform::x11 {
namespace {

using testing::X11Display;

std::unique_ptr<X11ScreenCapture> open_on(const X11Display& display) {
  auto facility = X11ScreenCapture::open(display.name());
  if (!facility) throw std::runtime_error(facility.error());
  return std::move(facility).value();
}

TEST(X11ScreenCaptureTest, AServerWithoutRandrMonitorsIsOneMonitorNamedScreen) {
  X11Display display({.width = 640, .height = 480, .server_args = {"-extension", "RANDR"}});
  auto facility = open_on(display);
  const auto monitors = facility->monitors();
  ASSERT_TRUE(monitors) << monitors.error();
  ASSERT_EQ(monitors->size(), 1u);
  const ScreenMonitor screen = monitors->front();
  EXPECT_EQ(facility->monitor_name(screen).value(), "screen");
  EXPECT_EQ(facility->monitor_x(screen).value(), 0);
  EXPECT_EQ(facility->monitor_width(screen).value(), 640u);
  EXPECT_EQ(facility->monitor_height(screen).value(), 480u);
  EXPECT_TRUE(facility->monitor_is_primary(screen).value());
  EXPECT_EQ(facility->grab_monitor(screen)->byte_size(), 640u * 480 * 4);

  // The scale is what the desktop reported last, for every monitor.
  EXPECT_EQ(facility->monitor_scale(screen).error(), "the desktop's window scale is not known yet");
  facility->set_window_scale(2);
  EXPECT_EQ(facility->monitor_scale(screen).value(), 2.0f);
  EXPECT_EQ(facility->monitor_x(ScreenMonitor{12345}).error(), "monitor 12345 is not connected");
}

class X11WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = XOpenDisplay(display_.name().c_str());
    ASSERT_NE(client_, nullptr);
    facility_ = open_on(display_);
  }
  void TearDown() override { XCloseDisplay(client_); }

  Window window(int x, int y, unsigned width, unsigned height) {
    const Window w = XCreateSimpleWindow(client_, DefaultRootWindow(client_), x, y, width, height, 0, 0, 0);
    XMapWindow(client_, w);
    XSync(client_, False);
    return w;
  }
  void set_property(Window w, const char* name, const char* type, std::string_view bytes) {
    XChangeProperty(client_, w, XInternAtom(client_, name, False), XInternAtom(client_, type, False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    XSync(client_, False);
  }

  X11Display display_{{.width = 320, .height = 240}};
  Display* client_ = nullptr;
  std::unique_ptr<X11ScreenCapture> facility_;
};

TEST_F(X11WindowsTest, TitlesAreReadInTheirEncodingsAndMustBeUtf8) {
  const Window w = window(0, 0, 10, 10);
  EXPECT_EQ(facility_->window_title({w}).value(), "");
  set_property(w, "WM_NAME", "STRING", "caf\xE9");  // Latin-1
  EXPECT_EQ(facility_->window_title({w}).value(), "caf\xC3\xA9");
  set_property(w, "_NET_WM_NAME", "UTF8_STRING", "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(facility_->window_title({w}).value(), "\xE6\x97\xA5\xE6\x9C\xAC");
  set_property(w, "_NET_WM_NAME", "UTF8_STRING", "bad \xC3");
  EXPECT_EQ(facility_->window_title({w}).error(), fmt::format("the title of window {:#x} is not UTF-8", w));
}

TEST_F(X11WindowsTest, WindowGrabsAreTheirVisiblePartAndFailOffTheScreenOrWhenGone) {
  const Window partly = window(300, 200, 50, 50);
  const auto rect = facility_->window_rect({partly});
  EXPECT_EQ(rect.value(), (ScreenRect{300, 200, 50, 50}));
  const auto grabbed = facility_->grab_window({partly});
  ASSERT_TRUE(grabbed) << grabbed.error();
  EXPECT_EQ(grabbed->width(), 20u);
  EXPECT_EQ(grabbed->height(), 40u);

  const Window off = window(400, 10, 20, 20);
  EXPECT_EQ(facility_->grab_window({off}).error(), fmt::format("window {:#x} is not on the screen", off));
  XDestroyWindow(client_, off);
  XSync(client_, False);
  EXPECT_EQ(facility_->grab_window({off}).error(), fmt::format("window {:#x} is gone", off));
  EXPECT_EQ(facility_->window_title({off}).error(), fmt::format("window {:#x} is gone", off));
}

TEST_F(X11WindowsTest, PointerAndPixels) {
  ASSERT_EQ(display_.run({"xsetroot", "-solid", "#123456"}), 0);
  ASSERT_EQ(display_.run({"xdotool", "mousemove", "319", "239"}), 0);
  EXPECT_EQ(facility_->pointer().value(), (ScreenPoint{319, 239}));
  EXPECT_EQ(facility_->pixel({319, 239}).value(), (Rgb{0x12, 0x34, 0x56}));
  EXPECT_EQ(facility_->pixel({320, 0}).error(), "(320, 0) lies outside the screen");
  EXPECT_EQ(facility_->pixel({0, -1}).error(), "(0, -1) lies outside the screen");
}

}  // namespace
}  // namespace mq::platform::x11
