#include "app/capture_services.hpp"

#include "base/log.hpp"
#include "capture/basic.hpp"
#include "capture/window.hpp"
#include "platform/x11/screen_capture.hpp"
#include "platform/x11/xtest_pointer.hpp"

namespace mq::app {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::capture";

// The facility of a program without a display it can read: every call fails
// with the reason.
class NoScreen final : public platform::ScreenCapture {
 public:
  explicit NoScreen(std::string why) : why_(std::move(why)) {}

  // The lists fail too and do not come back empty, so a caller can tell an unreadable display from
  // one without monitors or windows.
  Answer<std::vector<platform::ScreenMonitor>> monitors() override { return fail<std::vector<platform::ScreenMonitor>>(); }
  Answer<std::int32_t> monitor_x(platform::ScreenMonitor) override { return fail<std::int32_t>(); }
  Answer<std::int32_t> monitor_y(platform::ScreenMonitor) override { return fail<std::int32_t>(); }
  Answer<std::uint32_t> monitor_width(platform::ScreenMonitor) override { return fail<std::uint32_t>(); }
  Answer<std::uint32_t> monitor_height(platform::ScreenMonitor) override { return fail<std::uint32_t>(); }
  Answer<float> monitor_scale(platform::ScreenMonitor) override { return fail<float>(); }
  Answer<std::string> monitor_name(platform::ScreenMonitor) override { return fail<std::string>(); }
  Answer<bool> monitor_is_primary(platform::ScreenMonitor) override { return fail<bool>(); }
  Answer<platform::RgbaImage> grab_monitor(platform::ScreenMonitor) override { return fail<platform::RgbaImage>(); }
  Answer<platform::RgbaImage> grab_area(platform::ScreenRect) override { return fail<platform::RgbaImage>(); }
  Answer<std::vector<platform::ScreenWindow>> windows() override { return fail<std::vector<platform::ScreenWindow>>(); }
  Answer<std::string> window_title(platform::ScreenWindow) override { return fail<std::string>(); }
  Answer<platform::ScreenRect> window_rect(platform::ScreenWindow) override { return fail<platform::ScreenRect>(); }
  Answer<bool> window_is_minimized(platform::ScreenWindow) override { return fail<bool>(); }
  Answer<platform::RgbaImage> grab_window(platform::ScreenWindow) override { return fail<platform::RgbaImage>(); }
  Answer<platform::ScreenPoint> pointer() override { return fail<platform::ScreenPoint>(); }
  Answer<platform::Rgb> pixel(platform::ScreenPoint) override { return fail<platform::Rgb>(); }

 private:
  // T appears only in the return type and cannot be deduced, so each override names its own. The
  // reason is copied, not moved, because the next call needs it again.
  template <class T>
  Answer<T> fail() const {
    return base::unexpected(why_);
  }
  std::string why_;
};

// The pointer of a program without a display it can drive: every call
// fails with the reason.
class NoPointer final : public platform::PointerSimulator {
 public:
  explicit NoPointer(std::string why) : why_(std::move(why)) {}
  base::Result<void, std::string> move_to(std::int32_t, std::int32_t) override { return base::unexpected(why_); }
  base::Result<void, std::string> turn_wheel(int) override { return base::unexpected(why_); }

 private:
  std::string why_;
};

// Failure yields a NoPointer and not null, because the constructor dereferences the result when it
// fills services_.
std::unique_ptr<platform::PointerSimulator> open_pointer() {
  auto opened = platform::x11::XTestPointer::open();
  if (!opened) {
    MQ_ERROR(kTarget, "[Capture] Pointer simulation unavailable: {}", opened.error());
    return std::make_unique<NoPointer>(opened.error());
  }
  return std::move(opened).value();
}

// Opens the X11 facility into `x11`; the facility to use.
std::shared_ptr<platform::ScreenCapture> open_screen(std::shared_ptr<platform::x11::X11ScreenCapture>& x11) {
  auto opened = platform::x11::X11ScreenCapture::open();
  if (!opened) {
    MQ_ERROR(kTarget, "[Capture] Screen capture unavailable: {}", opened.error());
    return std::make_shared<NoScreen>(opened.error());
  }
  // The out parameter and the returned pointer share one object: the caller keeps the X11 type for
  // set_window_scale, while the grabber sees just the general interface. After a failure the out
  // parameter stays as it was.
  x11 = std::move(opened).value();
  return x11;
}

}  // namespace

// Members are built in declaration order, whatever the order written here: x11_ has to exist
// before open_screen assigns to it, and the grabber and environment before the parts that refer to
// them. The hooks hold references to the runtime, store and toasts, so those must outlive this
// object. The store is fetched at each call, since `run` builds this object before setup starts.
ProgramCapture::ProgramCapture(lib::AppHandle& app, lib::DbState& store, window::LastWindow& focus,
                               platform::Clipboard& clipboard, toast::Toasts& toasts)
    : facility_(open_screen(x11_)),
      grabber_(screen_grabber::ScreenGrabber::create(facility_, base::system_clock())),
      color_picker_(grabber_, base::system_clock()),
      interactive_(std::make_shared<capture::Environment>(capture::Environment{
          .app = app,
          .grabber = *grabber_,
          .session = session_,
          .clock = base::system_clock(),
          .unix_millis = capture::timestamp_millis,
          .after = [&runtime = app.runtime](std::chrono::milliseconds delay,
                                            std::function<void()> work) { runtime.after(delay, std::move(work)); },
          .start_thread = screen_grabber::start_detached,
          .focus = focus,
          .clipboard = clipboard,
          .store = [&store] { return store.get(); },
          .end_copy_toast = [&toasts](bool copied) { toasts.end("copy", copied); }})),
      run_time_windows_(*interactive_),
      gif_(*interactive_, run_time_windows_),
      pointer_(open_pointer()),
      services_{*grabber_, session_, color_picker_, interactive_, run_time_windows_, gif_, *pointer_} {
  // x11_ is empty when the screen did not open, and then there is no scale to follow. The callback
  // holds a plain pointer, so the watch must not report after x11_ is released.
  if (x11_) {
    scale_watch_ = std::make_unique<platform::gtk::GdkScaleWatch>(
        [x11 = x11_.get()](int scale) { x11->set_window_scale(scale); });
  }
}

// The handle passed in is ignored; the environment already carries the one given at construction.
void ProgramCapture::spawn(lib::AppHandle&) { capture::preheat_capture_window(interactive_); }

base::Result<void, std::string> ProgramCapture::start_capture() { return capture::start_capture(interactive_); }

base::Result<tray::Capture::Picture, std::string> ProgramCapture::capture_fullscreen() {
  MQ_TRY(const records::CaptureResult result, capture::capture_fullscreen(*grabber_, interactive_->app));
  return Picture{result.path, result.width, result.height};
}

// Only success or the error text is passed on; whatever else the window's creation returns is
// dropped.
base::Result<void, std::string> ProgramCapture::open_editor(const Picture& picture, int x, int y) {
  MQ_TRY_VOID(run_time_windows_.create_editor_window({picture.path, picture.width, picture.height, x, y, std::nullopt}));
  return {};
}

}  // namespace mq::app
