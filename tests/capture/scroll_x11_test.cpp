// Scrolling capture on a real X server: a window of the test's own shows a
// tall document and scrolls it by exactly the region's height less the
// stitching overlap for every 50 wheel clicks it receives (one scroll), so
// the stitched PNG must equal the document's rows byte for byte, and the
// capture must stop when the document's end no longer moves. Then, on two
// monitors at scale 2, the pointer must land at the region's physical
// centre on the session's (right) monitor.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>

#include "capture/scroll.hpp"
#include "fakes/capture_world.hpp"
#include "imaging/decode.hpp"
#include "platform/x11/screen_capture.hpp"
#include "platform/x11/xtest_pointer.hpp"
#include "support/screen_pattern.hpp"

// After every other header: Xlib's macros (None, ...) break GoogleTest's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace mq::capture {
namespace {

using testing::X11Display;

constexpr int kWidth = 64;
constexpr int kHeight = 400;               // the window and the region
constexpr int kStep = kHeight - 60;        // less 15 % overlap
constexpr int kDocumentRows = kHeight + 3 * kStep;

// Document pixel (x, row): R = x, G = row mod 256, B = row / 256.
std::uint32_t document_pixel(int x, int row) {
  return (static_cast<std::uint32_t>(x & 0xFF) << 16) | ((row & 0xFF) << 8) | ((row >> 8) & 0xFF);
}

// The scrolling window at the screen's top-left corner, served by a thread
// with its own connection: a wheel click down (button 5) moves the view
// kStep / 50 rows (kept exact over 50 clicks), up to the document's end.
class DocumentWindow {
 public:
  explicit DocumentWindow(const X11Display& display) : x_(XOpenDisplay(display.name().c_str())) {
    if (x_ == nullptr) throw std::runtime_error("cannot open " + display.name());
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | ExposureMask;
    window_ = XCreateWindow(x_, DefaultRootWindow(x_), 0, 0, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    gc_ = XCreateGC(x_, window_, 0, nullptr);
    XMapRaised(x_, window_);
    paint();
    server_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  ~DocumentWindow() {
    server_ = {};
    XFreeGC(x_, gc_);
    XDestroyWindow(x_, window_);
    XCloseDisplay(x_);
  }
  int clicks() const { return clicks_.load(); }
  bool painted() const { return painted_.load(); }

 private:
  void serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      while (XPending(x_) > 0) {
        XEvent event;
        XNextEvent(x_, &event);
        if (event.type == ButtonPress && event.xbutton.button == 5) {
          ++clicks_;
          paint();
        } else if (event.type == Expose) {
          paint();
        }
      }
      pollfd fd{ConnectionNumber(x_), POLLIN, 0};
      ::poll(&fd, 1, 20);
    }
  }
  void paint() {
    const int offset = std::min(clicks_.load() * kStep / 50, kDocumentRows - kHeight);
    XImage* image = XCreateImage(x_, DefaultVisual(x_, DefaultScreen(x_)), 24, ZPixmap, 0, nullptr, kWidth, kHeight,
                                 32, 0);
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * kHeight));
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) XPutPixel(image, x, y, document_pixel(x, offset + y));
    }
    XPutImage(x_, window_, gc_, image, 0, 0, 0, 0, kWidth, kHeight);
    XDestroyImage(image);
    XSync(x_, False);
    painted_ = true;
  }

  Display* x_;
  Window window_ = 0;
  GC gc_ = nullptr;
  std::atomic<int> clicks_{0};
  std::atomic<bool> painted_{false};
  std::jthread server_;
};

// The capture's environment on a display: its screen at `scale`, the real
// clock, and fakes for what scrolling does not reach.
struct Scrolling {
  explicit Scrolling(const X11Display& display, int scale) {
    auto facility = platform::x11::X11ScreenCapture::open(display.name());
    if (!facility) throw std::runtime_error(facility.error());
    (*facility)->set_window_scale(scale);
    grabber = screen_grabber::ScreenGrabber::create(std::move(facility).value(), base::system_clock());
    auto opened = platform::x11::XTestPointer::open(display.name());
    if (!opened) throw std::runtime_error(opened.error());
    pointer = std::move(opened).value();
    env = std::make_shared<Environment>(Environment{world.env->app, *grabber, world.session, base::system_clock(),
                                                    world.env->unix_millis, world.env->after, world.env->start_thread,
                                                    world.focus, world.clipboard, world.env->store,
                                                    world.env->end_copy_toast});
  }

  fakes::CaptureWorld world;
  std::shared_ptr<screen_grabber::ScreenGrabber> grabber;
  std::unique_ptr<platform::x11::XTestPointer> pointer;
  std::shared_ptr<Environment> env;
};

TEST(ScrollCaptureX11Test, StitchesAScrolledDocumentByteForByteAndStopsAtItsEnd) {
  X11Display display({.width = 640, .height = 480});
  DocumentWindow document(display);
  ASSERT_TRUE(X11Display::wait_until([&] { return document.painted(); }));
  Scrolling s(display, 1);

  const auto result = auto_scroll_capture(*s.env, *s.pointer, {{0, 0, kWidth, kHeight}, 3, 0, 20});
  ASSERT_TRUE(result) << result.error();
  // Four different views, the fifth equal to the fourth: four scrolls sent.
  EXPECT_EQ(document.clicks(), 4 * 50);
  ASSERT_EQ(result->width, static_cast<std::uint32_t>(kWidth));
  ASSERT_EQ(result->height, static_cast<std::uint32_t>(kDocumentRows));
  const auto png = imaging::decode_image_file(result->path);
  ASSERT_TRUE(png) << png.error();
  for (int y = 0; y < kDocumentRows; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const unsigned char* p = png->pixels.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
      const std::uint32_t expected = document_pixel(x, y);
      ASSERT_EQ((std::uint32_t{p[0]} << 16) | (p[1] << 8) | p[2], expected) << "row " << y << " column " << x;
      ASSERT_EQ(p[3], 255);
    }
  }
}

TEST(ScrollCaptureX11Test, AtScale2ThePointerLandsOnTheRegionsPhysicalCentre) {
  X11Display display({.width = 5120, .height = 1600});
  testing::set_monitor(display, "*left", 2560, 1600, 0, 0, "screen");
  testing::set_monitor(display, "right", 2560, 1600, 2560, 0);
  Scrolling s(display, 2);
  // The session on the right monitor, whose logical origin (1280, 0) lies
  // inside the left one's physical pixels.
  s.world.session.set({"bg_1.lz4", 2, 1280, 0, 1280, 800});
  const auto result = auto_scroll_capture(*s.env, *s.pointer, {{100, 100, 200, 150}, 3, 0, 1});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->width, 400U);
  EXPECT_EQ(result->height, 300U);
  const std::string location = display.output_of({"xdotool", "getmouselocation"});
  EXPECT_TRUE(location.starts_with("x:2960 y:350 ")) << location;
}

}  // namespace
}  // namespace mq::capture
