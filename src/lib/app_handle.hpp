// The application handle ("app"): what commands and setup reach of the
// running application: its windows, the events to its pages, the
// asynchronous runtime and the monitors.
//
// The program makes one over the shell; tests make one over fakes. It is
// always registered, so commands that take only "app" work from the start.
//
// Thread-safety: each member states its own; all may be used from any
// thread.
#pragma once

#include "lib/runtime.hpp"
#include "platform/desktop.hpp"
#include "shell/bridge.hpp"
#include "window/windows.hpp"

namespace mq::lib {

struct AppHandle {
  window::Windows& windows;
  shell::EventSink& events;
  Runtime& runtime;
  platform::Monitors& monitors;
};

}  // namespace mq::lib
