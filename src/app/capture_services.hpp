// The program's screen capture: the parts behind the capture commands and
// setup's capture step.
//
// - The screen-capture facility is X11's on its own connection; where it
//   cannot open, a stand-in whose every call fails with the reason takes its
//   place (the commands answer it, the permission probe says no).
// - GDK's window scale is handed to the facility on the GTK thread, at start
//   and on every change, so a grab never waits for that thread.
// - The screen grabber (on the real clock), the capture session, the
//   colour picker, the interactive capture's environment (wall clock, the
//   runtime's timers, detached threads, the focus return, the clipboard,
//   the store when open, the copy toast), the editor and pin windows and
//   the GIF recorder live as long as the program, and so does the pointer
//   simulator of scrolling captures (XTest on its own connection, else a
//   stand-in failing with the reason).
// - Setup's capture step builds the hidden capture window 500 ms later,
//   then pre-heats the monitor cache.
// - The hotkey and the tray start captures through `start_capture`,
//   `capture_fullscreen` and `open_editor`.
//
// Thread-safety: made and destroyed on the GTK thread, before the shell it
// reports to is gone; the command services may be used from any thread.
#pragma once

#include <memory>

#include "capture/color_picker.hpp"
#include "capture/environment.hpp"
#include "capture/run_time_windows.hpp"
#include "capture/session.hpp"
#include "commands/capture.hpp"
#include "platform/gtk/desktop.hpp"
#include "platform/pointer_simulator.hpp"
#include "platform/screen.hpp"
#include "platform/x11/screen_capture.hpp"
#include "screen_grabber/screen_grabber.hpp"
#include "setup/services.hpp"
#include "toast/toast.hpp"
#include "tray/handler.hpp"

namespace mq::app {

class ProgramCapture final : public setup::CapturePreheat, public tray::Capture {
 public:
  ProgramCapture(lib::AppHandle& app, lib::DbState& store, window::LastWindow& focus, platform::Clipboard& clipboard,
                 toast::Toasts& toasts);

  commands::CaptureCommandServices& command_services() { return services_; }
  void spawn(lib::AppHandle& app) override;

  // tray::Capture, and the capture hotkey's start.
  base::Result<void, std::string> start_capture() override;
  base::Result<Picture, std::string> capture_fullscreen() override;
  base::Result<void, std::string> open_editor(const Picture& picture, int x, int y) override;

 private:
  // The X11 facility, or none when it could not open; then `facility_` is
  // the stand-in.
  std::shared_ptr<platform::x11::X11ScreenCapture> x11_;
  std::shared_ptr<platform::ScreenCapture> facility_;
  std::unique_ptr<platform::gtk::GdkScaleWatch> scale_watch_;
  std::shared_ptr<screen_grabber::ScreenGrabber> grabber_;
  capture::Session session_;
  capture::ColorPicker color_picker_;
  std::shared_ptr<capture::Environment> interactive_;
  capture::RunTimeWindows run_time_windows_;
  capture::GifRecorder gif_;
  std::unique_ptr<platform::PointerSimulator> pointer_;
  commands::CaptureCommandServices services_;
};

}  // namespace mq::app
