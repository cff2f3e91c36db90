// The application handle ("app"): what commands and setup reach of the
// running application: its windows, the events to its pages, the
// asynchronous runtime, the monitors and the application's data folder.
//
// The program makes one over the shell; tests make one over fakes. It is
// always registered, so commands that take only "app" work from the start.
//
// Thread-safety: each member states its own; all may be used from any
// thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/result.hpp"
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
  // The application's data folder as the shell resolves it
  // ($XDG_DATA_HOME/<identifier>), not made here; an error text when it
  // cannot be resolved. A handle that names none fails.
  std::function<base::Result<std::filesystem::path, std::string>()> data_dir = [] {
    return base::Result<std::filesystem::path, std::string>(
        base::unexpected(std::string("this application handle has no data folder")));
  };
};

}  // namespace mq::lib
