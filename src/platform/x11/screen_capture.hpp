// The screen-capture facility (platform/screen.hpp) on X11.
//
// - Monitors are RandR 1.5's active monitors (XRRGetMonitors) in the
//   server's order. A monitor's handle and identifier is its name atom,
//   unique and stable while the server runs; its name is the atom's text and
//   `primary` is RandR's flag. A server without RandR 1.5 has one monitor,
//   the root window, named "screen". Every attribute read asks the server
//   again.
// - The scale is the desktop's one window scale (GDK's: GDK_SCALE or the
//   XSettings value), the same for every monitor on X11. The program hands
//   it in through `set_window_scale` whenever GDK reports it, so that this
//   facility never calls GTK nor waits for its thread; until then scale
//   reads fail.
// - Grabs read the root window, clipped to it first: through MIT-SHM into
//   one shared segment kept between grabs and regrown as needed (marked for
//   removal as soon as the server has attached it, so it cannot outlive the
//   process), else through XGetImage (a server without MIT-SHM, or one that
//   cannot attach our memory: a remote display). Pixels are converted to
//   RGBA8 by the visual's masks (pixel_layout.hpp); visuals other than
//   TrueColor, and pixel sizes other than 16 and 32 bits, are refused with
//   a text.
// - Windows come from _NET_CLIENT_LIST_STACKING read from the top, else
//   _NET_CLIENT_LIST, else the root's children (or their children) that
//   carry WM_STATE. A window counts when its attributes can be read and it
//   is viewable or minimised (WM_STATE Iconic, _NET_WM_STATE_HIDDEN); a
//   desktop window (_NET_WM_WINDOW_TYPE_DESKTOP) never counts, and one of
//   another type than normal, dialog or dock counts only with a title;
//   windows of this process (_NET_WM_PID, else X-Resource) and windows on
//   another virtual desktop (_NET_WM_DESKTOP against _NET_CURRENT_DESKTOP,
//   0xFFFFFFFF meaning every desktop) are left out.
// - A title is _NET_WM_NAME (UTF-8), else WM_NAME (Latin-1, UTF-8 or
//   compound text); ill-formed UTF-8 fails the read. The client rectangle is
//   the window's inside translated to root coordinates, frame excluded.
// - The pointer is XQueryPointer's root position; a pixel is a 1 x 1 grab.
//
// Thread-safety: every call takes the object's mutex and works on the
// object's own connection.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/screen.hpp"
#include "platform/x11/connection.hpp"

namespace mq::platform::x11 {

class X11ScreenCapture final : public ScreenCapture {
 public:
  // Connects to `display_name`, or $DISPLAY when it is empty.
  static base::Result<std::unique_ptr<X11ScreenCapture>, std::string> open(const std::string& display_name = {});
  ~X11ScreenCapture() override;

  // The desktop's window scale, from the thread that watches it.
  void set_window_scale(int scale) { scale_.store(scale, std::memory_order_relaxed); }

  Answer<std::vector<ScreenMonitor>> monitors() override;
  Answer<std::int32_t> monitor_x(ScreenMonitor monitor) override;
  Answer<std::int32_t> monitor_y(ScreenMonitor monitor) override;
  Answer<std::uint32_t> monitor_width(ScreenMonitor monitor) override;
  Answer<std::uint32_t> monitor_height(ScreenMonitor monitor) override;
  Answer<float> monitor_scale(ScreenMonitor monitor) override;
  Answer<std::string> monitor_name(ScreenMonitor monitor) override;
  Answer<bool> monitor_is_primary(ScreenMonitor monitor) override;
  Answer<RgbaImage> grab_monitor(ScreenMonitor monitor) override;
  Answer<RgbaImage> grab_area(ScreenRect area) override;

  Answer<std::vector<ScreenWindow>> windows() override;
  Answer<std::string> window_title(ScreenWindow window) override;
  Answer<ScreenRect> window_rect(ScreenWindow window) override;
  Answer<bool> window_is_minimized(ScreenWindow window) override;
  Answer<RgbaImage> grab_window(ScreenWindow window) override;

  Answer<ScreenPoint> pointer() override;
  Answer<Rgb> pixel(ScreenPoint point) override;

  // Whether grabs still go through shared memory (for tests).
  bool uses_shared_memory();

 private:
  struct Atoms;
  struct Segment;
  struct Area;

  X11ScreenCapture(std::unique_ptr<Connection> connection, std::unique_ptr<Atoms> atoms);

  // Each of these runs with the mutex held.
  Answer<std::vector<Area>> monitor_areas();
  Answer<Area> monitor_area(ScreenMonitor monitor);
  Answer<Area> root_area();
  // `area` cut to the root window; empty when it lies outside.
  Answer<Area> visible_part(Area area);
  // A part of the root window (visible_part's).
  Answer<RgbaImage> grab(const Area& area);
  Answer<RgbaImage> grab_shared(const Area& area);
  Answer<RgbaImage> grab_plain(const Area& area);
  Answer<void> ensure_segment(std::size_t size);
  void release_segment();
  Answer<std::string> title(unsigned long window);
  Answer<ScreenRect> client_rect(unsigned long window);
  bool minimised(unsigned long window);
  bool capturable(unsigned long window, long current_desktop);
  Answer<void> connected() const;

  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<Atoms> atoms_;
  std::unique_ptr<Segment> segment_;
  bool randr_monitors_ = false;  // RandR 1.5
  bool shared_memory_ = false;   // MIT-SHM that works with this server
  bool client_ids_ = false;      // X-Resource 1.2
  std::atomic<int> scale_{0};    // 0: not known yet
};

}  // namespace mq::platform::x11
