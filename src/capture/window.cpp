/*
 * Freezes a monitor into a frame, puts it on screen in the capture window, then parks that window
 * for the next capture. start_capture sets the session, shows or builds the window, writes the raw
 * frame and leaves the LZ4 file to a thread; a newly built window stays hidden until
 * show_capture_window runs. Closing ends the capture first, then parks the window and arms an idle
 * timer. The session ties these together: its background_path names the frame files, and comparing
 * against it keeps a late compressor or close from acting on a newer capture.
 */
#include "capture/window.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

#include "base/log.hpp"
#include "capture/basic.hpp"
#include "capture/frame_file.hpp"
#include "capture/geometry.hpp"
#include "paths/paths.hpp"
#include "records/json_writer.hpp"

namespace mq::capture {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::capture::window";
constexpr std::chrono::seconds kIdleLife{3600};
// One second longer than kIdleLife, so that the check runs after the deadline it was armed with. A
// check that came too early would destroy nothing and is not repeated.
constexpr std::chrono::seconds kIdleCheck{3601};

// The precision counts significant digits, not decimals: 12.345 ms is logged as "12.3ms".
std::string elapsed(const base::Clock& clock, base::Clock::Instant since) {
  return fmt::format("{:.3}ms", std::chrono::duration<double, std::milli>(clock.now() - since).count());
}

std::uint64_t unix_seconds(const Environment& env) { return env.unix_millis() / 1000; }

void emit_reset(Environment& env) { env.app.events.emit("capture-reset", "null"); }

// Moves the window off-screen as well as hiding it, so that if one of the two steps fails the
// other can still take it out of view.
void park(Environment& env) {
  (void)env.app.windows.set_position(kCaptureLabel, kParked);
  (void)env.app.windows.hide(kCaptureLabel);
}

// Compresses the frame into the LZ4 file, deletes the raw twin and announces
// the LZ4 file while the session still names it.
void write_background_lz4(const std::shared_ptr<Environment>& env, const platform::RgbaImage& image,
                          const std::filesystem::path& lz4_path, const std::filesystem::path& raw_path,
                          const MonitorLogicalInfo& monitor) {
  const auto start = env->clock.now();
  if (auto written = write_capture_file(image, lz4_path); !written) {
    MQ_ERROR(kTarget, "[Capture] Failed to write LZ4: {}", written.error());
    return;
  }
  std::error_code error;
  // The error_code overload keeps a failed size query from throwing on this thread. The size then
  // logs as 0 and the ratio as 0.0, which also avoids dividing by zero.
  const auto compressed = std::filesystem::file_size(lz4_path, error);
  const std::uint64_t raw_size = image.byte_size();
  MQ_INFO(kTarget, "[Capture] LZ4 compress ({}x{}): {}, {}MB -> {}KB (ratio: {:.1}x)", image.width(), image.height(),
          elapsed(env->clock, start), raw_size / 1048576, error ? 0 : compressed / 1024,
          error || compressed == 0 ? 0.0 : static_cast<double>(raw_size) / static_cast<double>(compressed));
  const std::string path = paths::path_text(lz4_path);
  // The session outlives the end of its capture, so `current` can be true while capture_active()
  // is false. In that case the raw copy goes but the LZ4 file is still announced; a session
  // replaced or dropped since then means silence.
  const auto session = env->session.get();
  const bool current = session && session->background_path == path;
  // The raw copy is the page's while its capture lasts; once it has ended,
  // nothing reads it any more.
  if (!current || !env->session.capture_active()) std::filesystem::remove(raw_path, error);
  if (!current) {
    MQ_INFO(kTarget, "[Capture] {} belongs to an earlier capture: not announced", path);
    return;
  }
  env->app.events.emit("capture-background-ready", background_ready_payload(path, false, monitor));
}

// The frozen frame under the page, so that the window never shows
// anything else while the page loads and paints its own copy.
void show_frame_natively(Environment& env, const platform::RgbaImage& image) {
  if (auto set = env.app.windows.set_underlay(kCaptureLabel, image.width(), image.height(), image.bytes()); !set) {
    MQ_WARN(kTarget, "[Capture] The frozen frame could not be put under the page: {}", set.error());
  }
}

// Runs once for each close and trusts the deadline rather than its own timer. Closes at second
// 1000 and 2000 set deadlines 4600 and then 5600: the first check, at 4601, finds 5600 not reached
// and stops, and the second, at 5601, destroys the window. A deadline of 0 or a running capture
// also stops it.
void delayed_destroy_capture_window(Environment& env) {
  const std::uint64_t deadline = env.session.destroy_deadline();
  if (deadline == 0 || unix_seconds(env) < deadline || env.session.capture_active()) {
    MQ_DEBUG(kTarget, "[Capture] Delayed destroy cancelled (timer was reset)");
    return;
  }
  if (!env.app.windows.exists(kCaptureLabel)) return;
  if (auto destroyed = env.app.windows.destroy(kCaptureLabel); !destroyed) {
    MQ_ERROR(kTarget, "[Capture] Delayed destroy failed: {}", destroyed.error());
  } else {
    MQ_INFO(kTarget, "[Capture] Delayed destroy: window destroyed after 1 hour idle");
  }
}

// The raw twin of the session's frame, which only the page of a running
// capture reads.
void remove_raw_frame(const std::optional<CaptureSession>& session) {
  // The path is derived from background_path by swapping the extension, so both files must share
  // one stem. A raw file already gone is no error, which lets several teardown paths call this for
  // the same frame.
  if (!session) return;
  std::error_code error;
  std::filesystem::remove(std::filesystem::path(session->background_path).replace_extension("raw"), error);
}

// The monitor cache's pre-heat starts only after the window has been built here; when the window
// already exists or cannot be built, it is not started from this function.
void preheat_now(Environment& env) {
  constexpr std::string_view kSetup = "mirabelquill_lib::setup";
  if (env.app.windows.exists(kCaptureLabel)) {
    MQ_DEBUG(kSetup, "[Setup] Capture window already exists, skip preheating");
    return;
  }
  MQ_INFO(kSetup, "[Setup] Preheating capture window...");
  if (auto made = env.app.windows.create(preheated_capture_window_config()); !made) {
    MQ_WARN(kSetup, "[Setup] Failed to preheat capture window: {}", made.error());
    return;
  }
  MQ_INFO(kSetup, "[Setup] Capture window preheated successfully");
  env.grabber.start_monitor_cache_preheat();
}

}  // namespace

MonitorLogicalInfo get_monitor_logical_info(screen_grabber::ScreenGrabber& grabber, platform::ScreenMonitor monitor) {
  const screen_grabber::MonitorGeometry g = grabber.monitor_geometry(monitor);
  MQ_INFO(kTarget, "[Capture] Monitor raw: x={}, y={}, w={}, h={}, scale={}", g.x, g.y, g.width, g.height, g.scale);
  MQ_INFO(kTarget, "[Capture] Monitor logical: x={}, y={}, w={}, h={}", g.logical_x, g.logical_y, g.logical_width,
          g.logical_height);
  return {g.logical_x, g.logical_y, g.logical_width, g.logical_height, g.scale};
}

// The window is transparent so that the underlay shows through the page, and starts invisible so
// that nothing appears before show_capture_window is called.
context::WindowConfig capture_window_config(const MonitorLogicalInfo& monitor) {
  context::WindowConfig config;
  config.label = std::string(kCaptureLabel);
  config.url = "/#/capture";
  config.title = "Screenshot";
  config.size = {monitor.width, monitor.height};
  config.position = context::LogicalPosition{monitor.x, monitor.y};
  config.resizable = false;
  config.decorations = false;
  config.transparent = true;
  config.always_on_top = true;
  config.skip_taskbar = true;
  config.shadow = false;
  config.visible = false;
  config.focus = true;
  return config;
}

context::WindowConfig preheated_capture_window_config() {
  // The 1 fills the scale, which capture_window_config does not read; sizes and positions are
  // logical already.
  context::WindowConfig config = capture_window_config({kParked.x, kParked.y, 100, 100, 1});
  config.focus = false;
  config.visible_on_all_workspaces = true;
  return config;
}

std::string background_ready_payload(const std::string& path, bool raw, const MonitorLogicalInfo& monitor) {
  std::string out;
  records::JsonWriter w(out);
  w.begin_object();
  w.key("path");
  w.string(path);
  w.key("format");
  w.string(raw ? "raw" : "lz4");
  if (raw) {
    w.key("temp");
    w.boolean(true);
  }
  w.key("logicalWidth");
  w.number(monitor.width);
  w.key("logicalHeight");
  w.number(monitor.height);
  w.key("scale");
  w.number(monitor.scale);
  w.end_object();
  return out;
}

namespace {

// The order matters: the screen is grabbed before the window is moved or shown, the session is set
// before anything that reads it, and the window gets its underlay before the slower file writes.
// Failures up to building the window return an error; after that, they are only logged.
base::Result<void, std::string> start_capture_steps(const std::shared_ptr<Environment>& shared) {
  Environment& env = *shared;
  const auto start = env.clock.now();

  auto step = env.clock.now();
  // Without a target monitor the grabber's own choice is used, and its error ends the capture
  // before the session is set.
  std::optional<platform::ScreenMonitor> target = get_target_monitor(env.grabber);
  if (!target) {
    MQ_TRY(const auto fallback, env.grabber.monitor_at_cursor_or_primary(std::nullopt));
    target = fallback;
  }
  const platform::ScreenMonitor monitor = *target;
  MQ_INFO(kTarget, "[Capture] get_target_monitor: {}", elapsed(env.clock, step));

  step = env.clock.now();
  const MonitorLogicalInfo logical = get_monitor_logical_info(env.grabber, monitor);
  MQ_INFO(kTarget, "[Capture] get_monitor_logical_info: {}", elapsed(env.clock, step));

  // Physical bounds are read one by one, and each has its own fallback, so a monitor that reports
  // nothing counts as 1920x1080 at (0, 0) instead of failing the capture.
  platform::ScreenCapture& facility = env.grabber.facility();
  const double physical_x = facility.monitor_x(monitor).value_or(0);
  const double physical_y = facility.monitor_y(monitor).value_or(0);
  const double physical_width = facility.monitor_width(monitor).value_or(1920);
  const double physical_height = facility.monitor_height(monitor).value_or(1080);

  step = env.clock.now();
  MQ_TRY(platform::RgbaImage image, env.grabber.capture_monitor(monitor));
  MQ_INFO(kTarget, "[Capture] capture_monitor for background: {}", elapsed(env.clock, step));
  if (image.width() == 0 || image.height() == 0) {
    return base::unexpected(std::string("Screen capture returned empty image"));
  }

  // A logical width of 1440 at scale 2 should give an image 2880 wide. Up to 2 pixels of
  // difference pass silently, which leaves room for rounding; beyond that there is a warning, and
  // the capture goes on with the image as it is.
  const std::uint32_t expected_width = to_u32(logical.width * logical.scale);
  const std::uint32_t expected_height = to_u32(logical.height * logical.scale);
  MQ_INFO(kTarget, "[Capture] Image size: {}x{} (expected: {}x{} from {}x{} * {})", image.width(), image.height(),
          expected_width, expected_height, logical.width, logical.height, logical.scale);
  // Widened to 64 bits before subtracting, because unsigned 2879 - 2880 would wrap round instead
  // of giving -1.
  const std::int64_t diff_width = std::int64_t{image.width()} - expected_width;
  const std::int64_t diff_height = std::int64_t{image.height()} - expected_height;
  if (std::llabs(diff_width) > 2 || std::llabs(diff_height) > 2) {
    MQ_WARN(kTarget, "[Capture] Image size mismatch: actual {}x{} vs expected {}x{} (diff: {}x{})", image.width(),
            image.height(), expected_width, expected_height, diff_width, diff_height);
  }

  MQ_TRY(const std::filesystem::path folder, captures_dir(env.app));
  // The millisecond stamp tells one capture's files from another's, and the raw file takes the
  // same stem because remove_raw_frame and Session::end_showing derive one name from the other.
  const std::filesystem::path lz4_path = folder / fmt::format("bg_{}.lz4", env.unix_millis());
  const std::filesystem::path raw_path = std::filesystem::path(lz4_path).replace_extension("raw");
  const double scale = logical.scale;
  // Set before the window is shown and before the thread starts: show_capture_window places the
  // window from it, and the compressor compares its path with it. Values become whole logical
  // pixels, so a physical width of 2560 at scale 1.5 is stored as 1706.
  env.session.set({paths::path_text(lz4_path), scale, to_i32(physical_x / scale), to_i32(physical_y / scale),
                   to_u32(physical_width / scale), to_u32(physical_height / scale)});
  MQ_INFO(kTarget, "[Capture] Background image: {}x{} (logical: {}x{}, scale: {})", image.width(), image.height(),
          logical.width, logical.height, scale);

  window::Windows& windows = env.app.windows;
  // The existing window is hidden first so that its move and resize are not seen. The new frame
  // goes under the page before "capture-reset", and the 10 ms wait gives the page a moment to drop
  // its old content before the window shows.
  if (windows.exists(kCaptureLabel)) {
    MQ_INFO(kTarget, "[Capture] Reusing existing capture window, resizing to {}x{} at ({}, {}) [logical]",
            logical.width, logical.height, logical.x, logical.y);
    (void)windows.hide(kCaptureLabel);
    (void)windows.set_position(kCaptureLabel, {logical.x, logical.y});
    (void)windows.set_size(kCaptureLabel, {logical.width, logical.height});
    (void)windows.set_always_on_top(kCaptureLabel, true);
    (void)windows.set_resizable(kCaptureLabel, false);
    show_frame_natively(env, image);
    emit_reset(env);
    env.clock.sleep_for(std::chrono::milliseconds(10));
    (void)windows.show(kCaptureLabel);
    (void)windows.focus(kCaptureLabel);
    MQ_INFO(kTarget, "[Capture] start_capture TOTAL: {} (reuse window, before async encode)",
            elapsed(env.clock, start));
  } else {
    MQ_INFO(kTarget, "[Capture] Creating new capture window at ({}, {}) size {}x{} [logical]", logical.x, logical.y,
            logical.width, logical.height);
    // On failure start_capture ends the capture, so the active flag does not stay set without a
    // window.
    if (auto made = windows.create(capture_window_config(logical)); !made) {
      return base::unexpected("Failed to create capture window: " + made.error());
    }
    show_frame_natively(env, image);
  }

  step = env.clock.now();
  // A failed raw write only costs the early announcement; the compressor works from the pixels in
  // memory and announces the LZ4 file by itself.
  if (auto written = write_raw_frame(image, raw_path); !written) {
    MQ_ERROR(kTarget, "[Capture] Failed to save raw: {}", written.error());
  } else {
    MQ_INFO(kTarget, "[Capture] Raw RGBA saved: {}, {}x{} ({}MB)", elapsed(env.clock, step), image.width(),
            image.height(), image.byte_size() / 1048576);
    env.app.events.emit("capture-background-ready",
                        background_ready_payload(paths::path_text(raw_path), true, logical));
  }

  // Moved, not copied, so `image` must not be used from here on. The thread outlives this call, so
  // it holds shared ownership of the pixels and the environment and its own copies of the paths
  // and monitor values.
  auto pixels = std::make_shared<platform::RgbaImage>(std::move(image));
  env.start_thread([shared, pixels, lz4_path, raw_path, logical] {
    write_background_lz4(shared, *pixels, lz4_path, raw_path, logical);
  });
  return {};
}

}  // namespace

// The old raw frame is removed before begin(), which drops the session holding its path. If a step
// fails, end() gets this call's generation, so a newer capture started meanwhile stays active.
base::Result<void, std::string> start_capture(const std::shared_ptr<Environment>& shared) {
  Environment& env = *shared;
  MQ_INFO(kTarget, "[Capture] start_capture BEGIN");
  // An earlier capture not closed (a press while one shows) leaves its raw frame behind.
  remove_raw_frame(env.session.get());
  const std::uint64_t generation = env.session.begin();
  auto started = start_capture_steps(shared);
  if (!started) env.session.end(generation);
  return started;
}

base::Result<void, std::string> show_capture_window(Environment& env) {
  // A pre-heated page asks to be shown as it loads, too; without this check the window would
  // appear at start-up with no capture running.
  if (!env.session.capture_active()) {
    MQ_DEBUG(kTarget, "[Capture] show_capture_window ignored: capture not active (preheating)");
    return {};
  }
  window::Windows& windows = env.app.windows;
  // A window that is gone counts as success, not as an error for the page.
  if (!windows.exists(kCaptureLabel)) return {};
  if (const auto session = env.session.get()) {
    (void)windows.set_position(kCaptureLabel, {static_cast<double>(session->x), static_cast<double>(session->y)});
  }
  if (auto shown = windows.show(kCaptureLabel); !shown) return base::unexpected("Failed to show window: " + shown.error());
  if (auto focused = windows.focus(kCaptureLabel); !focused) {
    return base::unexpected("Failed to set focus: " + focused.error());
  }
  // The page may have missed the announcements while it loaded.
  if (const auto session = env.session.get()) {
    std::error_code error;
    if (std::filesystem::exists(session->background_path, error)) {
      const MonitorLogicalInfo monitor{static_cast<double>(session->x), static_cast<double>(session->y),
                                       static_cast<double>(session->width), static_cast<double>(session->height),
                                       session->scale};
      env.app.events.emit("capture-background-ready", background_ready_payload(session->background_path, false, monitor));
    }
  }
  return {};
}

// Only parks the window: the session, the active flag, the raw frame and the idle timer stay as
// they are, unlike in close_capture_window.
void hide_capture_window(Environment& env) {
  if (env.app.windows.exists(kCaptureLabel)) park(env);
}

namespace {

// The window's side of ending a capture whose session has ended: parked,
// its underlay dropped, "capture-reset" sent, the raw frame deleted, the
// idle timer armed.
void park_after_capture(const std::shared_ptr<Environment>& shared) {
  Environment& env = *shared;
  if (env.app.windows.exists(kCaptureLabel)) {
    park(env);
    (void)env.app.windows.set_underlay(kCaptureLabel, 0, 0, {});
    emit_reset(env);
  }
  // Ending a capture leaves the session in place, so its path can still be read here.
  remove_raw_frame(env.session.get());
  // The deadline is stored before the timer is armed, and the timer's callback shares ownership of
  // the environment, which therefore lives at least until the check.
  env.session.set_destroy_deadline(unix_seconds(env) + kIdleLife.count());
  env.after(kIdleCheck, [shared] { delayed_destroy_capture_window(*shared); });
}

}  // namespace

void close_capture_window(const std::shared_ptr<Environment>& shared, std::optional<bool> restore,
                          const std::optional<std::string>& frame_path) {
  Environment& env = *shared;
  MQ_INFO(kTarget, "[Capture] close_capture_window called, restore={}",
          restore ? (*restore ? "Some(true)" : "Some(false)") : "None");
  if (!env.session.end_showing(frame_path)) {
    // frame_path has a value here, since end_showing refuses only when a path was given.
    MQ_INFO(kTarget, "[Capture] close of {} ignored: a newer capture has begun", *frame_path);
    return;
  }
  // The window is parked before the focus moves back, so that it no longer covers the application
  // receiving it.
  park_after_capture(shared);
  if (restore.value_or(true)) env.focus.restore_focus();
}


// Re-arms the window with the last session's size and position while it stays hidden, ready to be
// shown again. Clearing the deadline turns pending idle checks into no-ops; the active flag is not
// touched.
void prepare_capture_window(Environment& env, std::optional<bool> restore) {
  window::Windows& windows = env.app.windows;
  if (windows.exists(kCaptureLabel)) {
    park(env);
    if (const auto session = env.session.get()) {
      (void)windows.set_size(kCaptureLabel,
                             {static_cast<double>(session->width), static_cast<double>(session->height)});
      (void)windows.set_position(kCaptureLabel, {static_cast<double>(session->x), static_cast<double>(session->y)});
    }
    (void)windows.set_always_on_top(kCaptureLabel, true);
    (void)windows.set_resizable(kCaptureLabel, false);
    emit_reset(env);
  }
  if (restore.value_or(true)) env.focus.restore_focus();
  env.session.set_destroy_deadline(0);
}

void destroy_capture_window(Environment& env) {
  // Must come before clear(), which discards the path the raw file is found by. Both run even when
  // there is no window to destroy.
  remove_raw_frame(env.session.get());
  env.session.clear();
  if (!env.app.windows.exists(kCaptureLabel)) return;
  if (auto destroyed = env.app.windows.destroy(kCaptureLabel); !destroyed) {
    MQ_ERROR(kTarget, "[Capture] Failed to destroy window: {}", destroyed.error());
  } else {
    MQ_INFO(kTarget, "[Capture] Capture window destroyed");
  }
}

void preheat_capture_window(const std::shared_ptr<Environment>& shared) {
  shared->after(std::chrono::milliseconds(500), [shared] { preheat_now(*shared); });
}

}  // namespace mq::capture
