#include "platform/x11/window_properties.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

namespace mq::platform::x11 {
namespace {

std::optional<std::uint32_t> resource_pid(Display* display, Window window) {
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* ids = nullptr;
  if (XResQueryClientIds(display, 1, &spec, &count, &ids) != Success) return std::nullopt;
  std::optional<std::uint32_t> pid;
  for (long i = 0; i < count && !pid; ++i) {
    if (XResGetClientIdType(&ids[i]) == XRES_CLIENT_ID_PID) {
      const pid_t found = XResGetClientPid(&ids[i]);
      if (found > 0) pid = static_cast<std::uint32_t>(found);
    }
  }
  XResClientIdsDestroy(count, ids);
  return pid;
}

}  // namespace

std::optional<std::vector<unsigned long>> long_property(Display* display, unsigned long window,
                                                        unsigned long property, unsigned long type) {
  Atom actual_type = 0;
  int actual_format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actual_type, &actual_format, &count,
                         &after, &data) != Success) {
    return std::nullopt;
  }
  std::optional<std::vector<unsigned long>> items;
  if (data != nullptr && actual_type == type && actual_format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    items.emplace(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

bool has_client_ids(Display* display) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  return XResQueryExtension(display, &event_base, &error_base) && XResQueryVersion(display, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= 2));
}

std::optional<std::uint32_t> window_process_id(Display* display, unsigned long window, unsigned long wm_pid,
                                               bool client_ids) {
  if (auto pid = long_property(display, window, wm_pid, XA_CARDINAL); pid && !pid->empty()) {
    return static_cast<std::uint32_t>(pid->front());
  }
  if (client_ids) return resource_pid(display, window);
  return std::nullopt;
}

}  // namespace mq::platform::x11
