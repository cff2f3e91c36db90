// A test client that shows one window filled with a picture known in
// advance, for the screen-capture tests and benchmark.
//
//   screen_pattern_client --ready FILE [--geometry WxH+X+Y] [--override]
//                         [--title TEXT] [--type utility] [--busy]
//
// The picture is a function of root-window coordinates, so that whatever
// window shows it, and wherever the window manager puts it, a grab of any
// part of the screen it covers is known:
//   pattern (default): R = x mod 256, G = y mod 256, B = (x xor y) mod 256;
//   busy: gradients, text-like strokes and a noisy photo that compress like
//   a real desktop (no randomness: the same picture every run).
// Colours are stored in the screen's own visual, so on a 16-bit screen the
// channels keep their high bits only.
//
// The window is a normal managed one, or override-redirect (--override)
// placed exactly at the geometry. Once the window is mapped and painted for
// the first time, its id goes to FILE (written aside, then renamed), and the
// client repaints on every expose or move until it is killed. The window has
// no background of its own, so a part not painted yet shows what was there.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
  std::string ready;
  int x = 0, y = 0;
  unsigned width = 200, height = 200;
  bool override_redirect = false;
  bool titled = false;
  std::string title;
  std::string type;
  bool busy = false;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "screen_pattern_client: %s\n", why);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value");
      return argv[++i];
    };
    if (a == "--ready") {
      o.ready = next();
    } else if (a == "--geometry") {
      const std::string g = next();
      if (std::sscanf(g.c_str(), "%ux%u+%d+%d", &o.width, &o.height, &o.x, &o.y) != 4) usage("bad geometry");
    } else if (a == "--override") {
      o.override_redirect = true;
    } else if (a == "--title") {
      o.titled = true;
      o.title = next();
    } else if (a == "--type") {
      o.type = next();
    } else if (a == "--busy") {
      o.busy = true;
    } else {
      usage("unknown option");
    }
  }
  if (o.ready.empty()) usage("--ready is required");
  return o;
}

std::uint32_t pattern(int x, int y) {
  const auto r = static_cast<std::uint32_t>(x) & 0xFF;
  const auto g = static_cast<std::uint32_t>(y) & 0xFF;
  const auto b = static_cast<std::uint32_t>(x ^ y) & 0xFF;
  return r << 16 | g << 8 | b;
}

// A desktop-like picture: gradients, bands of dark "text" strokes on light
// ground, and a noisy "photo" in one rectangle (of a 3840 x 2160 screen).
std::uint32_t busy(int x, int y) {
  std::uint32_t seed = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
  seed ^= seed >> 13;
  seed *= 0x5bd1e995u;
  seed ^= seed >> 15;
  int r = (x * 255) / 3840, g = (y * 255) / 2160, b = 128;
  if (x >= 1920 && x < 2880 && y >= 540 && y < 1080) {  // the photo
    const int noise = static_cast<int>(seed & 31) - 16;
    r += noise;
    g += noise;
    b += noise;
  } else if ((y / 24) % 3 == 1) {  // a band of text
    r = g = b = 240;
    // A glyph cell of 9 x 24: some cells are spaces, the others strokes.
    std::uint32_t glyph = static_cast<std::uint32_t>(x / 9) * 2654435761u ^ static_cast<std::uint32_t>(y / 24);
    glyph ^= glyph >> 16;
    const int column = x % 9, row = y % 24;
    if (glyph % 5 != 0 && row > 5 && row < 19 && column < 6 && ((glyph >> (row % 8)) & 1)) r = g = b = 30;
  }
  const auto clamp = [](int v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  return clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

// An 8-bit channel placed in a mask's bits (its high bits kept).
unsigned long place(std::uint32_t value, unsigned long mask) {
  const int bits = std::popcount(mask);
  const int shift = std::countr_zero(mask);
  const unsigned long v = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : value >> (8 - bits);
  return (v << shift) & mask;
}

void paint(Display* display, Window window, const Options& o, Visual* visual, int depth) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  int left = 0, top = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &left, &top, &child);
  const int width = attributes.width, height = attributes.height;
  XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t rgb = o.busy ? busy(left + x, top + y) : pattern(left + x, top + y);
      XPutPixel(image, x, y,
                place(rgb >> 16 & 0xFF, visual->red_mask) | place(rgb >> 8 & 0xFF, visual->green_mask) |
                    place(rgb & 0xFF, visual->blue_mask));
    }
  }
  XPutImage(display, window, DefaultGC(display, DefaultScreen(display)), image, 0, 0, 0, 0,
            static_cast<unsigned>(width), static_cast<unsigned>(height));
  XDestroyImage(image);
  XSync(display, False);
}

void announce(const std::string& path, Window window) {
  const std::string aside = path + ".part";
  if (FILE* f = std::fopen(aside.c_str(), "w")) {
    std::fprintf(f, "%lu\n", window);
    std::fclose(f);
    std::rename(aside.c_str(), path.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) usage("cannot open the display");
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);

  XSetWindowAttributes set{};
  set.override_redirect = o.override_redirect ? True : False;
  // No background: until it is painted, the window shows what was there
  // (another pattern window paints the same picture).
  set.background_pixmap = None;
  set.event_mask = ExposureMask | StructureNotifyMask;
  const Window window =
      XCreateWindow(display, DefaultRootWindow(display), o.x, o.y, o.width, o.height, 0, depth, InputOutput, visual,
                    CWOverrideRedirect | CWBackPixmap | CWEventMask, &set);
  if (o.titled) {
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(o.title.data()), static_cast<int>(o.title.size()));
  }
  const long pid = getpid();
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  if (!o.type.empty()) {
    std::string name = "_NET_WM_WINDOW_TYPE_";
    for (char c : o.type) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const Atom type = XInternAtom(display, name.c_str(), False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
  }
  // Managed windows ask for their place, and a size the manager keeps.
  XSizeHints hints{};
  hints.flags = USPosition | USSize | PMinSize | PMaxSize;
  hints.x = o.x;
  hints.y = o.y;
  hints.min_width = hints.max_width = static_cast<int>(o.width);
  hints.min_height = hints.max_height = static_cast<int>(o.height);
  XSetWMNormalHints(display, window, &hints);
  XMapRaised(display, window);

  bool announced = false, mapped = false;
  for (;;) {
    // A window manager that has only just started may drop a map request
    // it received while it set itself up: ask again until the map comes.
    if (!mapped && XPending(display) == 0) {
      pollfd wait{ConnectionNumber(display), POLLIN, 0};
      if (poll(&wait, 1, 250) == 0) {
        XMapRaised(display, window);
        XFlush(display);
        continue;
      }
    }
    XEvent event;
    XNextEvent(display, &event);
    mapped = mapped || event.type == MapNotify;
    if (event.type == Expose && event.xexpose.count != 0) continue;
    if (event.type != Expose && event.type != ConfigureNotify && event.type != MapNotify) continue;
    paint(display, window, o, visual, depth);
    // A window under another gets no expose: its map counts as shown.
    if (!announced && (event.type == Expose || event.type == MapNotify)) {
      announce(o.ready, window);
      announced = true;
    }
  }
}
