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
//   save_code_image     sync          base64, width,      {height, path,
//                                     height (u32)        width}
//   save_screenshot     sync          srcPath, destPath,  null
//                                     format (optional)
//   read_image_thumbnail sync         path, maxSize (u32) JPEG data URL
//   save_screenshot_base64 sync       base64, destPath    null
//   read_image_as_png_base64 sync     path                PNG data URL
//   save_temp_screenshot_base64 sync  base64              the file's path
//   copy_screenshot_to_clipboard sync base64              null (the picture is
//                                                         on the clipboard)
//   show_save_dialog    sync          defaultName         the chosen path, or
//                                                         null when cancelled
//   show_open_image_dialog sync                           the chosen path, or
//                                                         null when cancelled
//   get_background_thumbnail_path sync config              the PNG's path
//                                     (BackgroundConfig),
//                                     size (u32, 1-4096)
//
// GIF recording (capture/gif.hpp):
//   start_gif_recording           sync        config (RecordingConfig) null
//   get_gif_recording_status      sync                                 RecordingStatus
//   toggle_gif_recording_pause    sync                                 RecordingStatus
//   stop_gif_recording            async  app                           RecordingResult (an editor
//                                                                      opens on the GIF)
//   cancel_gif_recording          async                                null
//
// Scrolling capture (capture/scroll.hpp), on the runtime: seconds of waits
// and grabs would hold the main thread and freeze every window:
//   auto_scroll_capture           async  app  config (ScrollCaptureConfig) CaptureResult
//
// The save dialog offers "PNG Image" (png), "JPEG Image" (jpg, jpeg) and
// "WebP Image" (webp); the open dialog "Images" (png, jpg, jpeg, gif, webp,
// bmp, svg: an SVG is listed but cannot be read back). The saving commands'
// files: capture/save.hpp. Their base64 arguments are
// strict (base/base64.hpp): "Base64 decode failed: " and the reason; their
// temporary files go to the system's temporary folder ($TMPDIR, else /tmp).
//
// The interactive capture (capture/window.hpp, crop.hpp, quick_copy.hpp,
// run_time_windows.hpp):
//   start_capture                 async  app  (none)                   null
//   show_capture_window           sync   app  (none)                   null
//   hide_capture_window           sync   app  (none)                   null
//   close_capture_window          sync   app  restore (flag, optional), null
//                                            framePath (text, optional: the
//                                            frame the page showed; a close
//                                            of an earlier capture is ignored)
//   prepare_capture_window        sync   app  restore (flag, optional) null
//   capture_and_crop              sync   app  region (Region)          CaptureResult
//   quick_capture_copy            sync   app  region (Region)          null (the copy follows)
//   create_editor_window          async  app  imagePath, width, height, x?, y?   label
//   create_pin_window             async  app  imagePath, width, height, x?, y?,
//                                             originalPath?                      label
//   set_pin_window_always_on_top  async  app  label, alwaysOnTop       null
//   close_editor_window           sync   app  label                    null
//   close_pin_window              sync   app  label                    null
//   set_editor_window_menu        sync   app  label                    null (no menu on this desktop)
//
// Errors are the capture operations' texts, unchanged (capture/basic.hpp,
// capture/window_list.hpp, capture/color_picker.hpp). get_windows lists on
// a worker of the runtime; a listing that throws answers "Task join error: "
// and what it threw.
//
// Thread-safety: as the capture parts the services name.
#pragma once

#include "capture/color_picker.hpp"
#include "capture/environment.hpp"
#include "capture/gif.hpp"
#include "capture/run_time_windows.hpp"
#include "capture/session.hpp"
#include "commands/command.hpp"
#include "platform/pointer_simulator.hpp"
#include "lib/app_handle.hpp"
#include "platform/desktop.hpp"
#include "records/command_args.hpp"
#include "screen_grabber/screen_grabber.hpp"

namespace mq::commands {

// The capture parts the program keeps for the process's life.
struct CaptureCommandServices {
  screen_grabber::ScreenGrabber& grabber;
  capture::Session& session;
  capture::ColorPicker& color_picker;
  // The interactive capture and the windows it opens.
  std::shared_ptr<capture::Environment> interactive;
  capture::RunTimeWindows& run_time_windows;
  capture::GifRecorder& gif;
  // Scrolls the content under the region.
  platform::PointerSimulator& pointer;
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

CommandResult start_capture(CaptureCommandServices& capture);
CommandResult show_capture_window(CaptureCommandServices& capture);
CommandResult hide_capture_window(CaptureCommandServices& capture);
CommandResult close_capture_window(CaptureCommandServices& capture, const records::CommandArgs& args);
CommandResult prepare_capture_window(CaptureCommandServices& capture, const records::CommandArgs& args);
CommandResult capture_and_crop(CaptureCommandServices& capture, const records::CommandArgs& args);
CommandResult quick_capture_copy(CaptureCommandServices& capture, const records::CommandArgs& args);
CommandResult create_editor_window(CaptureCommandServices& capture, const records::CommandArgs& args);
CommandResult create_pin_window(CaptureCommandServices& capture, const records::CommandArgs& args);
CommandResult set_pin_window_always_on_top(CaptureCommandServices& capture, const records::CommandArgs& args);
CommandResult close_editor_window(CaptureCommandServices& capture, const records::CommandArgs& args);
CommandResult close_pin_window(CaptureCommandServices& capture, const records::CommandArgs& args);
// Reads its label and does nothing: editor windows have no native menu here.
CommandResult set_editor_window_menu(CaptureCommandServices& capture, const records::CommandArgs& args);

CommandResult start_gif_recording(CaptureCommandServices& capture, const records::CommandArgs& args);
CommandResult get_gif_recording_status(CaptureCommandServices& capture);
CommandResult toggle_gif_recording_pause(CaptureCommandServices& capture);
CommandResult stop_gif_recording(CaptureCommandServices& capture);
CommandResult cancel_gif_recording(CaptureCommandServices& capture);
CommandResult auto_scroll_capture(CaptureCommandServices& capture, const records::CommandArgs& args);

CommandResult save_code_image(const records::CommandArgs& args);
CommandResult save_screenshot(const records::CommandArgs& args);
CommandResult read_image_thumbnail(const records::CommandArgs& args);
CommandResult save_screenshot_base64(const records::CommandArgs& args);
CommandResult read_image_as_png_base64(const records::CommandArgs& args);
CommandResult save_temp_screenshot_base64(const records::CommandArgs& args);
// Through the interactive capture's clipboard.
CommandResult copy_screenshot_to_clipboard(CaptureCommandServices& capture, const records::CommandArgs& args);
CommandResult show_save_dialog(platform::SaveDialog& dialog, const records::CommandArgs& args);
CommandResult show_open_image_dialog(platform::OpenDialog& dialog);
// Under the application's data folder (paths::get_app_data_dir).
CommandResult get_background_thumbnail_path(const records::CommandArgs& args);

}  // namespace mq::commands
