// Reading other clients' windows: properties that are lists of 32-bit items
// (window lists, atoms, cardinals) and the process a window belongs to.
//
// Reads are plain requests on the caller's connection: the caller holds an
// ErrorTrap around them, since the window may vanish at any moment.
//
// Thread-safety: as the connection used (connection.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Xlib's connection type, as Xlib.h declares it.
typedef struct _XDisplay Display;

namespace mq::platform::x11 {

// The 32-bit items of a property of type `type` (Xlib hands them over as
// longs), or none when the window lacks it or it has another type or format.
std::optional<std::vector<unsigned long>> long_property(Display* display, unsigned long window,
                                                        unsigned long property, unsigned long type);

// Whether the server speaks X-Resource 1.2 (client ids with their process).
bool has_client_ids(Display* display);

// The window's process: its _NET_WM_PID (the atom `wm_pid`), else the
// process X-Resource names for the client that made it (local clients only,
// and only when `client_ids`); none when neither says.
std::optional<std::uint32_t> window_process_id(Display* display, unsigned long window, unsigned long wm_pid,
                                               bool client_ids);

}  // namespace mq::platform::x11
