// The screen-capture commands: the monitors, direct captures to LZ4 frame
// files, the capturable windows, and the colour under the pointer.
//
//   command             mode   state  arguments           result
//   get_monitors        sync                              [MonitorInfo]
//   capture_monitor     sync   app    monitorId (u32)     CaptureResult
//   capture_fullscreen  sync   app                        CaptureResult
//   capture_region      sync   app    region (Region)     CaptureResult
//   capture_window      sync   app    windowId (u32)      CaptureResult
//   get_windows         async                             [WindowInfo]
//   get_pixel_color     sync                              "#RRGGBB,x,y"
//   start_color_picker  sync   app                        null ("color-picked"
//                                                         events follow)
//   stop_color_picker   sync                              null
//
// Errors are the capture operations' texts, unchanged (capture/basic.hpp,
// capture/window_list.hpp, capture/color_picker.hpp). get_windows lists on
// a worker of the runtime; a listing that throws answers "Task join error: "
// and what it threw.
//
// Thread-safety: as the capture parts the services name.
#pragma once

#include "capture/color_picker.hpp"
#include "capture/session.hpp"
#include "commands/command.hpp"
#include "lib/app_handle.hpp"
#include "records/command_args.hpp"
#include "screen_grabber/screen_grabber.hpp"

namespace mq::commands {

// The capture parts the program keeps for the process's life.
struct CaptureCommandServices {
  screen_grabber::ScreenGrabber& grabber;
  capture::Session& session;
  capture::ColorPicker& color_picker;
};

CommandResult get_monitors(CaptureCommandServices& capture);
CommandResult capture_monitor(CaptureCommandServices& capture, const lib::AppHandle& app,
                              const records::CommandArgs& args);
CommandResult capture_fullscreen(CaptureCommandServices& capture, const lib::AppHandle& app);
CommandResult capture_region(CaptureCommandServices& capture, const lib::AppHandle& app,
                             const records::CommandArgs& args);
CommandResult capture_window(CaptureCommandServices& capture, const lib::AppHandle& app,
                             const records::CommandArgs& args);
CommandResult get_windows(CaptureCommandServices& capture);
CommandResult get_pixel_color(CaptureCommandServices& capture);
CommandResult start_color_picker(CaptureCommandServices& capture, const lib::AppHandle& app);
CommandResult stop_color_picker(CaptureCommandServices& capture);

}  // namespace mq::commands
