// setup_app: the start hook, run once on the main thread when the event loop
// starts, with the windows of the description already made.
//
// In this order, each step with its log lines (target "mirabelquill_lib"
// for setup's own, "mirabelquill_lib::setup" for the steps'):
//   1. open the store (init_database; the process ends when it cannot),
//      and watch it: the first damage an operation meets later is noted for
//      the next start's repair (damage_marker.hpp) and told once, as the
//      start-up salvage's notice is;
//   2. register it as "db", then the automatic-sync state as "state";
//   3. the keyboard: executor and trigger check attached, the listener
//      started and "setup:ready" sent, or "setup:need_permission" when the
//      desktop refuses input access;
//   4. the tray; 5. the global hotkeys, then the main window hidden when the
//      settings say to start minimised; 6. the trigger list;
//   7. the statistics worker, and the start-up maintenance thread
//      (applications list, clipboard clean-up and index);
//   8. automatic sync;
//   9. the window rules: closing "main", "settings", "fillin" or
//      "clipboard" hides it; "search" hides when it loses the focus; the
//      search and fill-in windows' backdrop;
//  10. the capture window's pre-heat; 11. the main window's icon;
//  12. backend_ready set, then "backend-ready" sent to every window.
// Every step but the store's logs its failure and goes on. X11 desktops
// have no application menu, so there is none to set.
//
// Thread-safety: main thread only; the maintenance thread it starts holds
// the store only while it works.
#pragma once

#include <thread>

#include "lib/app_handle.hpp"
#include "lib/state.hpp"
#include "setup/services.hpp"

namespace mq::setup {

// The main window's icon, 256 x 256, compiled in.
std::span<const unsigned char> main_window_icon();

// Runs the steps above. Returns the start-up maintenance thread, which the
// caller may join or detach.
std::thread setup_app(lib::AppHandle& app, lib::SharedState& state, Services& services);

// The window rules of step 9 for the windows that exist: true to keep a
// window whose close was asked for.
bool apply_window_rules(window::Windows& windows, const shell::WindowEvent& event);

}  // namespace mq::setup
