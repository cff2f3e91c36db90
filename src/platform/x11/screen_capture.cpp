#include "platform/x11/screen_capture.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <fmt/format.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/log.hpp"
#include "platform/x11/pixel_layout.hpp"
#include "platform/x11/window_properties.hpp"
#include "text/unicode.hpp"

namespace mq::platform::x11 {

struct X11ScreenCapture::Atoms {
  Atom client_list_stacking;
  Atom client_list;
  Atom wm_state;
  Atom net_wm_state;
  Atom state_hidden;
  Atom window_type;
  Atom type_normal;
  Atom type_dialog;
  Atom type_dock;
  Atom type_desktop;
  Atom wm_pid;
  Atom wm_desktop;
  Atom current_desktop;
  Atom net_wm_name;
  Atom utf8_string;
  Atom compound_text;
  Atom screen;  // the name of the one monitor of a server without RandR 1.5
};

// The shared memory the server copies grabs into.
struct X11ScreenCapture::Segment {
  XShmSegmentInfo info{};
  std::size_t size = 0;  // 0: none attached
};

// A rectangle of the root window, or a monitor's.
struct X11ScreenCapture::Area {
  unsigned long name = 0;  // a monitor's name atom
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool primary = false;
};

namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::platform::x11";

using Failure = base::Unexpected<std::string>;

Failure fail(std::string text) { return base::unexpected(std::move(text)); }

PixelLayout layout_of(const XImage& image) {
  return {image.bits_per_pixel, image.byte_order == MSBFirst, static_cast<std::uint32_t>(image.red_mask),
          static_cast<std::uint32_t>(image.green_mask), static_cast<std::uint32_t>(image.blue_mask)};
}

base::Result<RgbaImage, std::string> convert(const XImage& image) {
  const PixelLayout layout = layout_of(image);
  MQ_TRY_VOID(check_layout(layout));
  RgbaImage rgba = RgbaImage::uninitialized(static_cast<std::uint32_t>(image.width),
                                            static_cast<std::uint32_t>(image.height));
  to_rgba(layout, reinterpret_cast<const std::uint8_t*>(image.data), static_cast<std::size_t>(image.bytes_per_line),
          rgba.width(), rgba.height(), rgba.data());
  return rgba;
}

// An 8-bit property of type `type` as bytes, or none.
std::optional<std::string> byte_property(Display* display, Window window, Atom property, Atom type) {
  Atom actual_type = 0;
  int actual_format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actual_type, &actual_format, &count,
                         &after, &data) != Success) {
    return std::nullopt;
  }
  std::optional<std::string> bytes;
  if (data != nullptr && actual_type == type && actual_format == 8) {
    bytes.emplace(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return bytes;
}

std::string latin1_to_utf8(std::string_view latin1) {
  std::string utf8;
  utf8.reserve(latin1.size());
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

}  // namespace

base::Result<std::unique_ptr<X11ScreenCapture>, std::string> X11ScreenCapture::open(
    const std::string& display_name) {
  MQ_TRY(auto connection, Connection::open(display_name));
  Display* display = connection->display();
  const char* names[] = {"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST",
                         "WM_STATE",                  "_NET_WM_STATE",
                         "_NET_WM_STATE_HIDDEN",      "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
                         "_NET_WM_WINDOW_TYPE_DOCK",  "_NET_WM_WINDOW_TYPE_DESKTOP",
                         "_NET_WM_PID",               "_NET_WM_DESKTOP",
                         "_NET_CURRENT_DESKTOP",      "_NET_WM_NAME",
                         "UTF8_STRING",               "COMPOUND_TEXT",
                         "screen"};
  Atom values[std::size(names)];
  XInternAtoms(display, const_cast<char**>(names), std::size(names), False, values);
  auto atoms = std::make_unique<Atoms>(Atoms{values[0], values[1], values[2], values[3], values[4], values[5],
                                             values[6], values[7], values[8], values[9], values[10], values[11],
                                             values[12], values[13], values[14], values[15], values[16]});

  std::unique_ptr<X11ScreenCapture> capture(new X11ScreenCapture(std::move(connection), std::move(atoms)));
  // Asked of the core first: libXrandr keeps its per-display record for good
  // on a server without the extension.
  int opcode = 0, event_base = 0, error_base = 0, major = 0, minor = 0;
  capture->randr_monitors_ = XQueryExtension(display, "RANDR", &opcode, &event_base, &error_base) &&
                             XRRQueryExtension(display, &event_base, &error_base) &&
                             XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
  capture->shared_memory_ = XShmQueryExtension(display);
  capture->client_ids_ = has_client_ids(display);
  if (DefaultVisual(display, DefaultScreen(display))->c_class != TrueColor) {
    return base::unexpected(std::string("the screen's visual is not TrueColor"));
  }
  MQ_INFO(kTarget, "[X11] Screen capture on {}: RandR monitors {}, MIT-SHM {}", DisplayString(display),
          capture->randr_monitors_, capture->shared_memory_);
  return capture;
}

X11ScreenCapture::X11ScreenCapture(std::unique_ptr<Connection> connection, std::unique_ptr<Atoms> atoms)
    : connection_(std::move(connection)), atoms_(std::move(atoms)), segment_(std::make_unique<Segment>()) {}

X11ScreenCapture::~X11ScreenCapture() {
  std::lock_guard lock(mutex_);
  release_segment();
}

base::Result<void, std::string> X11ScreenCapture::connected() const {
  if (connection_->lost()) return fail("lost the connection to the X server");
  return {};
}

// ------------------------------------------------------------------ monitors

auto X11ScreenCapture::root_area() -> Answer<Area> {
  Display* display = connection_->display();
  ErrorTrap trap(*connection_);
  Window root_return = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  const Status read = XGetGeometry(display, DefaultRootWindow(display), &root_return, &x, &y, &width, &height,
                                   &border, &depth);
  MQ_TRY_VOID(connected());
  if (!read) return fail("cannot read the root window's size");
  return Area{atoms_->screen, 0, 0, width, height, true};
}

auto X11ScreenCapture::monitor_areas() -> Answer<std::vector<Area>> {
  if (!randr_monitors_) {
    MQ_TRY(Area root, root_area());
    return std::vector<Area>{root};
  }
  Display* display = connection_->display();
  ErrorTrap trap(*connection_);
  int count = 0;
  XRRMonitorInfo* list = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  std::vector<Area> areas;
  for (int i = 0; list != nullptr && i < count; ++i) {
    const XRRMonitorInfo& m = list[i];
    areas.push_back({m.name, m.x, m.y, m.width, m.height, m.primary != 0});
  }
  if (list != nullptr) XRRFreeMonitors(list);
  MQ_TRY_VOID(connected());
  if (trap.error()) return fail(trap.error()->debug_string());
  return areas;
}

auto X11ScreenCapture::monitor_area(ScreenMonitor monitor) -> Answer<Area> {
  MQ_TRY(const auto areas, monitor_areas());
  for (const Area& area : areas) {
    if (area.name == monitor.handle) return area;
  }
  return fail(fmt::format("monitor {} is not connected", monitor.id()));
}

auto X11ScreenCapture::monitors() -> Answer<std::vector<ScreenMonitor>> {
  std::lock_guard lock(mutex_);
  MQ_TRY(const auto areas, monitor_areas());
  std::vector<ScreenMonitor> list;
  for (const Area& area : areas) list.push_back({area.name});
  return list;
}

auto X11ScreenCapture::monitor_x(ScreenMonitor monitor) -> Answer<std::int32_t> {
  std::lock_guard lock(mutex_);
  MQ_TRY(const Area area, monitor_area(monitor));
  return static_cast<std::int32_t>(area.x);
}

auto X11ScreenCapture::monitor_y(ScreenMonitor monitor) -> Answer<std::int32_t> {
  std::lock_guard lock(mutex_);
  MQ_TRY(const Area area, monitor_area(monitor));
  return static_cast<std::int32_t>(area.y);
}

auto X11ScreenCapture::monitor_width(ScreenMonitor monitor) -> Answer<std::uint32_t> {
  std::lock_guard lock(mutex_);
  MQ_TRY(const Area area, monitor_area(monitor));
  return static_cast<std::uint32_t>(area.width);
}

auto X11ScreenCapture::monitor_height(ScreenMonitor monitor) -> Answer<std::uint32_t> {
  std::lock_guard lock(mutex_);
  MQ_TRY(const Area area, monitor_area(monitor));
  return static_cast<std::uint32_t>(area.height);
}

auto X11ScreenCapture::monitor_scale(ScreenMonitor) -> Answer<float> {
  const int scale = scale_.load(std::memory_order_relaxed);
  if (scale <= 0) return fail("the desktop's window scale is not known yet");
  return static_cast<float>(scale);
}

auto X11ScreenCapture::monitor_name(ScreenMonitor monitor) -> Answer<std::string> {
  std::lock_guard lock(mutex_);
  MQ_TRY(const Area area, monitor_area(monitor));
  ErrorTrap trap(*connection_);
  char* name = XGetAtomName(connection_->display(), area.name);
  MQ_TRY_VOID(connected());
  if (name == nullptr) return fail(fmt::format("monitor {} has no name", monitor.id()));
  std::string text(name);
  XFree(name);
  if (!text::is_utf8(text)) return fail(fmt::format("the name of monitor {} is not UTF-8", monitor.id()));
  return text;
}

auto X11ScreenCapture::monitor_is_primary(ScreenMonitor monitor) -> Answer<bool> {
  std::lock_guard lock(mutex_);
  MQ_TRY(const Area area, monitor_area(monitor));
  return area.primary;
}

auto X11ScreenCapture::grab_monitor(ScreenMonitor monitor) -> Answer<RgbaImage> {
  std::lock_guard lock(mutex_);
  MQ_TRY(const Area whole, monitor_area(monitor));
  MQ_TRY(const Area area, visible_part(whole));
  if (area.width <= 0 || area.height <= 0) return fail(fmt::format("monitor {} lies outside the screen", monitor.id()));
  return grab(area);
}

auto X11ScreenCapture::grab_area(ScreenRect rect) -> Answer<RgbaImage> {
  std::lock_guard lock(mutex_);
  MQ_TRY(const Area area, visible_part(Area{0, rect.x, rect.y, rect.width, rect.height, false}));
  if (area.width <= 0 || area.height <= 0) {
    return fail(fmt::format("the area {}x{} at {},{} lies outside the screen", rect.width, rect.height, rect.x, rect.y));
  }
  return grab(area);
}

// --------------------------------------------------------------------- grabs

auto X11ScreenCapture::visible_part(Area area) -> Answer<Area> {
  MQ_TRY(const Area root, root_area());
  const std::int64_t left = std::clamp<std::int64_t>(area.x, 0, root.width);
  const std::int64_t top = std::clamp<std::int64_t>(area.y, 0, root.height);
  area.width = std::clamp<std::int64_t>(area.x + area.width, 0, root.width) - left;
  area.height = std::clamp<std::int64_t>(area.y + area.height, 0, root.height) - top;
  area.x = left;
  area.y = top;
  return area;
}

auto X11ScreenCapture::grab(const Area& area) -> Answer<RgbaImage> {
  if (shared_memory_) {
    auto image = grab_shared(area);
    if (image || connection_->lost()) return image;
    MQ_DEBUG(kTarget, "[X11] Shared-memory grab failed ({}); reading the pixels directly", image.error());
  }
  return grab_plain(area);
}

auto X11ScreenCapture::grab_shared(const Area& area) -> Answer<RgbaImage> {
  Display* display = connection_->display();
  const int screen = DefaultScreen(display);
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                  nullptr, &segment_->info, static_cast<unsigned>(area.width),
                                  static_cast<unsigned>(area.height));
  if (image == nullptr) return fail("cannot describe a shared-memory image");
  const auto size = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height);
  if (auto ready = ensure_segment(size); !ready) {
    XDestroyImage(image);
    return base::unexpected(std::move(ready).error());
  }
  image->data = segment_->info.shmaddr;
  ErrorTrap trap(*connection_);
  // A round trip: the server has copied the pixels (or answered an error)
  // when it returns.
  const Bool copied = XShmGetImage(display, DefaultRootWindow(display), image, static_cast<int>(area.x),
                                   static_cast<int>(area.y), AllPlanes);
  Answer<RgbaImage> rgba = fail(trap.error() ? trap.error()->debug_string() : "XShmGetImage failed");
  if (copied && !trap.error() && !connection_->lost()) rgba = convert(*image);
  image->data = nullptr;  // the segment is ours, not the image's to free
  XDestroyImage(image);
  return rgba;
}

auto X11ScreenCapture::grab_plain(const Area& area) -> Answer<RgbaImage> {
  Display* display = connection_->display();
  ErrorTrap trap(*connection_);
  XImage* image = XGetImage(display, DefaultRootWindow(display), static_cast<int>(area.x), static_cast<int>(area.y),
                            static_cast<unsigned>(area.width), static_cast<unsigned>(area.height), AllPlanes,
                            ZPixmap);
  MQ_TRY_VOID(connected());
  if (image == nullptr) return fail(trap.error() ? trap.error()->debug_string() : "XGetImage failed");
  auto rgba = convert(*image);
  XDestroyImage(image);
  return rgba;
}

base::Result<void, std::string> X11ScreenCapture::ensure_segment(std::size_t size) {
  if (size <= segment_->size) return {};
  release_segment();
  const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return fail(fmt::format("cannot make shared memory: {}", std::strerror(errno)));
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    const int error = errno;
    shmctl(id, IPC_RMID, nullptr);
    return fail(fmt::format("cannot map shared memory: {}", std::strerror(error)));
  }
  segment_->info.shmid = id;
  segment_->info.shmaddr = static_cast<char*>(address);
  segment_->info.readOnly = False;
  ErrorTrap trap(*connection_);
  XShmAttach(connection_->display(), &segment_->info);
  auto attached = trap.sync();
  // Marked for removal now: it goes once both sides let go of it, even if
  // this process does not end in order.
  shmctl(id, IPC_RMID, nullptr);
  if (!attached) {
    shmdt(address);
    segment_->info = {};
    if (!connection_->lost()) {
      // A server on another machine cannot reach our memory: no use trying
      // again.
      shared_memory_ = false;
      MQ_INFO(kTarget, "[X11] The X server cannot share memory with us ({}); grabs read the pixels directly",
              attached.error());
    }
    return fail("the X server cannot attach shared memory: " + attached.error());
  }
  segment_->size = size;
  return {};
}

void X11ScreenCapture::release_segment() {
  if (segment_->size == 0) return;
  ErrorTrap trap(*connection_);
  XShmDetach(connection_->display(), &segment_->info);
  (void)trap.sync();
  shmdt(segment_->info.shmaddr);
  segment_->info = {};
  segment_->size = 0;
}

bool X11ScreenCapture::uses_shared_memory() {
  std::lock_guard lock(mutex_);
  return shared_memory_;
}

// ------------------------------------------------------------------- windows

bool X11ScreenCapture::minimised(unsigned long window) {
  Display* display = connection_->display();
  const auto wm_state = long_property(display, window, atoms_->wm_state, atoms_->wm_state);
  if (wm_state && !wm_state->empty() && wm_state->front() == IconicState) return true;
  const auto states = long_property(display, window, atoms_->net_wm_state, XA_ATOM);
  return states && std::find(states->begin(), states->end(), atoms_->state_hidden) != states->end();
}

bool X11ScreenCapture::capturable(unsigned long window, long current_desktop) {
  Display* display = connection_->display();
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  if (attributes.map_state != IsViewable && !minimised(window)) return false;
  if (attributes.width <= 0 || attributes.height <= 0) return false;

  if (const auto types = long_property(display, window, atoms_->window_type, XA_ATOM); types && !types->empty()) {
    const Atom type = types->front();
    if (type == atoms_->type_desktop) return false;
    // Helper surfaces count only with a title; docks and panels always.
    if (type != atoms_->type_normal && type != atoms_->type_dialog && type != atoms_->type_dock) {
      const auto name = title(window);
      if (!name || name->empty()) return false;
    }
  }
  if (window_process_id(display, window, atoms_->wm_pid, client_ids_) == static_cast<std::uint32_t>(getpid())) {
    return false;
  }
  if (current_desktop >= 0) {
    const auto desktop = long_property(display, window, atoms_->wm_desktop, XA_CARDINAL);
    if (desktop && !desktop->empty() && desktop->front() != 0xFFFFFFFFul &&
        desktop->front() != static_cast<unsigned long>(current_desktop)) {
      return false;
    }
  }
  return true;
}

auto X11ScreenCapture::windows() -> Answer<std::vector<ScreenWindow>> {
  std::lock_guard lock(mutex_);
  Display* display = connection_->display();
  const Window root = DefaultRootWindow(display);
  ErrorTrap trap(*connection_);

  // Topmost first.
  std::vector<Window> candidates;
  auto managed = long_property(display, root, atoms_->client_list_stacking, XA_WINDOW);
  if (!managed) managed = long_property(display, root, atoms_->client_list, XA_WINDOW);
  if (managed) {
    candidates.assign(managed->rbegin(), managed->rend());
  } else {
    // No EWMH window manager: the clients are the root's children, or their
    // children when a manager frames them, that carry WM_STATE.
    const auto children = [&](Window parent) {
      Window root_return = 0, parent_return = 0;
      Window* list = nullptr;
      unsigned int count = 0;
      std::vector<Window> found;
      if (XQueryTree(display, parent, &root_return, &parent_return, &list, &count)) found.assign(list, list + count);
      if (list != nullptr) XFree(list);
      return found;
    };
    const auto has_state = [&](Window w) {
      return long_property(display, w, atoms_->wm_state, atoms_->wm_state).has_value();
    };
    const auto top = children(root);
    for (auto it = top.rbegin(); it != top.rend(); ++it) {
      ErrorTrap window_trap(*connection_);
      if (has_state(*it)) {
        candidates.push_back(*it);
        continue;
      }
      for (Window child : children(*it)) {
        if (has_state(child)) {
          candidates.push_back(child);
          break;
        }
      }
    }
  }
  const auto current = long_property(display, root, atoms_->current_desktop, XA_CARDINAL);
  const long current_desktop = current && !current->empty() ? static_cast<long>(current->front()) : -1;

  std::vector<ScreenWindow> list;
  for (Window window : candidates) {
    // A window that vanishes while it is read fails its requests: it is
    // passed over.
    ErrorTrap window_trap(*connection_);
    if (capturable(window, current_desktop) && !window_trap.error()) list.push_back({window});
  }
  MQ_TRY_VOID(connected());
  return list;
}

auto X11ScreenCapture::title(unsigned long window) -> Answer<std::string> {
  Display* display = connection_->display();
  if (auto name = byte_property(display, window, atoms_->net_wm_name, atoms_->utf8_string)) {
    if (!text::is_utf8(*name)) return fail(fmt::format("the title of window {:#x} is not UTF-8", window));
    return *name;
  }
  XTextProperty property{};
  if (!XGetWMName(display, window, &property) || property.value == nullptr) return std::string();
  const std::string bytes(reinterpret_cast<const char*>(property.value), property.nitems);
  const Atom encoding = property.encoding;
  Answer<std::string> name = fail(fmt::format("the title of window {:#x} is in an unknown encoding", window));
  if (encoding == XA_STRING) {
    name = latin1_to_utf8(bytes);
  } else if (encoding == atoms_->utf8_string) {
    name = bytes;
  } else if (encoding == atoms_->compound_text) {
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display, &property, &list, &count) == Success && list != nullptr) {
      std::string joined;
      for (int i = 0; i < count; ++i) joined += list[i];
      name = joined;
    }
    if (list != nullptr) XFreeStringList(list);
  }
  XFree(property.value);
  if (name && !text::is_utf8(*name)) return fail(fmt::format("the title of window {:#x} is not UTF-8", window));
  return name;
}

auto X11ScreenCapture::client_rect(unsigned long window) -> Answer<ScreenRect> {
  Display* display = connection_->display();
  ErrorTrap trap(*connection_);
  XWindowAttributes attributes{};
  int x = 0, y = 0;
  Window child = 0;
  const bool read = XGetWindowAttributes(display, window, &attributes) &&
                    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  MQ_TRY_VOID(connected());
  if (!read || trap.error()) return fail(fmt::format("window {:#x} is gone", window));
  return ScreenRect{x, y, static_cast<std::uint32_t>(attributes.width), static_cast<std::uint32_t>(attributes.height)};
}

auto X11ScreenCapture::window_title(ScreenWindow window) -> Answer<std::string> {
  std::lock_guard lock(mutex_);
  ErrorTrap trap(*connection_);
  auto name = title(window.handle);
  MQ_TRY_VOID(connected());
  if (trap.error()) return fail(fmt::format("window {:#x} is gone", window.handle));
  return name;
}

auto X11ScreenCapture::window_rect(ScreenWindow window) -> Answer<ScreenRect> {
  std::lock_guard lock(mutex_);
  return client_rect(window.handle);
}

auto X11ScreenCapture::window_is_minimized(ScreenWindow window) -> Answer<bool> {
  std::lock_guard lock(mutex_);
  ErrorTrap trap(*connection_);
  const bool iconic = minimised(window.handle);
  MQ_TRY_VOID(connected());
  if (trap.error()) return fail(fmt::format("window {:#x} is gone", window.handle));
  return iconic;
}

auto X11ScreenCapture::grab_window(ScreenWindow window) -> Answer<RgbaImage> {
  std::lock_guard lock(mutex_);
  MQ_TRY(const ScreenRect rect, client_rect(window.handle));
  // What the user sees of the window: its area of the screen.
  MQ_TRY(const Area area, visible_part(Area{0, rect.x, rect.y, rect.width, rect.height, false}));
  if (area.width <= 0 || area.height <= 0) return fail(fmt::format("window {:#x} is not on the screen", window.handle));
  return grab(area);
}

// ----------------------------------------------------------- pointer, pixel

auto X11ScreenCapture::pointer() -> Answer<ScreenPoint> {
  std::lock_guard lock(mutex_);
  Display* display = connection_->display();
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  ErrorTrap trap(*connection_);
  const Bool here = XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y, &mask);
  MQ_TRY_VOID(connected());
  if (!here) return fail("the pointer is on another screen");
  return ScreenPoint{root_x, root_y};
}

auto X11ScreenCapture::pixel(ScreenPoint point) -> Answer<Rgb> {
  std::lock_guard lock(mutex_);
  MQ_TRY(const Area root, root_area());
  if (point.x < 0 || point.y < 0 || point.x >= root.width || point.y >= root.height) {
    return fail(fmt::format("({}, {}) lies outside the screen", point.x, point.y));
  }
  MQ_TRY(const RgbaImage image, grab_plain(Area{0, point.x, point.y, 1, 1, false}));
  return Rgb{image.data()[0], image.data()[1], image.data()[2]};
}

}  // namespace mq::platform::x11
