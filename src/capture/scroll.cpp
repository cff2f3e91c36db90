/*
 * Captures content taller than the screen by grabbing one fixed rectangle again and again while
 * turning the wheel over its centre. auto_scroll_capture hides the capture window and gives focus
 * back, then loops: grab, compare with the previous frame, store in a FrameSpool, scroll, wait.
 * The loop ends when two neighbouring frames are nearly alike or the frame limit is reached.
 * write_stitched then reads the spool back frame by frame, drops the assumed overlap from each
 * frame after the first and streams the rows into a PNG. The height is computed beforehand and has
 * to follow the same overlap rule.
 */
#include "capture/scroll.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/log.hpp"
#include "capture/basic.hpp"
#include "capture/frame_spool.hpp"
#include "capture/geometry.hpp"
#include "capture/window.hpp"
#include "imaging/png.hpp"
#include "paths/paths.hpp"

namespace mq::capture {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTarget = "mirabelquill_lib::capture::scroll";
// Caps both the loop and the spool, so the loop cannot append more frames than the spool was
// created for.
constexpr std::uint32_t kFrameLimit = 100;
// One step between frames is 10 events of -5 notches, 50 notches in total.
constexpr int kWheelEvents = 10;
constexpr int kNotchesPerEvent = -5;
constexpr std::chrono::milliseconds kMinScrollDelay{200};
constexpr double kSimilarEnough = 0.95;
// The share of the region's height that each later frame is taken to repeat from the one before.
// It is a fixed share, not measured from the pictures.
constexpr double kOverlap = 0.15;

base::Unexpected<std::string> failure(std::string text) { return base::unexpected(std::move(text)); }

// A logical value at `scale` in physical pixels: truncated, held to 0..2^32-1.
std::uint32_t physical(double logical, double scale) { return to_u32(logical * scale); }

// The share of sampled pixels (every 4th column of every 4th row) that two
// frames of one non-empty size hold alike; 0 for frames of other sizes.
double similarity(const platform::RgbaImage& a, const platform::RgbaImage& b) {
  // Returning 0 for empty frames also avoids dividing by zero below. As 0 is under kSimilarEnough,
  // empty frames do not end the capture loop early.
  if (a.width() != b.width() || a.height() != b.height() || a.width() == 0 || a.height() == 0) return 0;
  std::uint64_t same = 0;
  const std::size_t stride = std::size_t{a.width()} * 4;
  for (std::uint32_t y = 0; y < a.height(); y += 4) {
    const std::uint8_t* pa = a.data() + y * stride;
    const std::uint8_t* pb = b.data() + y * stride;
    for (std::uint32_t x = 0; x < a.width(); x += 4) same += std::memcmp(pa + x * 4, pb + x * 4, 4) == 0 ? 1 : 0;
  }
  // One pixel in 16 is sampled, hence the factor. At 400 x 200 there are 100 x 50 = 5000 samples;
  // 4750 equal ones give 16 * 4750 / 80000 = 0.95, just enough to count as the bottom.
  return 16.0 * static_cast<double>(same) / (static_cast<double>(a.width()) * a.height());
}

// The session's monitor by logical origin, else the primary one.
base::Result<screen_grabber::MonitorGeometry, std::string> find_monitor(screen_grabber::ScreenGrabber& grabber,
                                                                        std::int32_t ox, std::int32_t oy) {
  // A failed monitor list is not an error here; the primary monitor is tried instead.
  if (auto monitors = grabber.get_monitors_cached()) {
    for (const auto monitor : *monitors) {
      const auto geometry = grabber.monitor_geometry(monitor);
      // Geometry is physical and the session's origin logical, so each monitor is converted first:
      // x 3840 at scale 2 matches an origin of 1920.
      if (to_i32(geometry.x / geometry.scale) == ox && to_i32(geometry.y / geometry.scale) == oy) return geometry;
    }
  }
  auto primary = grabber.primary_monitor();
  if (!primary) return failure("Failed to get monitor: " + primary.error());
  return grabber.monitor_geometry(*primary);
}

// The stitched picture, streamed row by row from the spooled frames.
base::Result<void, std::string> write_stitched(int fd, const FrameSpool& frames, std::uint32_t width,
                                               std::uint32_t height, std::uint32_t overlap) {
  std::size_t frame_index = 0;
  std::uint32_t frame_row = 0;
  std::optional<platform::RgbaImage> frame;
  std::string read_error;
  std::vector<unsigned char> row(std::size_t{width} * 4);
  auto written = imaging::write_png_rows(
      fd, width, height, imaging::PixelFormat::Rgba8, [&](std::uint32_t) -> const unsigned char* {
        // Past the rows this frame gives: the next frame, from the overlap on.
        while (!frame || frame_row >= frame->height()) {
          // The index moves on only when a loaded frame is used up, so the first call loads frame
          // 0.
          if (frame) ++frame_index;
          // A null row tells the PNG writer that there is no more data. It should not be reached
          // while `height` matches the frames' rows.
          if (frame_index >= frames.size()) return nullptr;
          auto read = frames.read(frame_index);
          if (!read) {
            read_error = read.error();
            return nullptr;
          }
          // This replaces the earlier frame, so only one decoded frame is held at a time.
          frame = std::move(read).value();
          // With two frames of 200 rows and an overlap of 30, rows 0 to 199 come from the first
          // and 30 to 199 from the second, 370 in all. A frame no taller than the overlap gives no
          // rows, and the while loop goes straight on to the next.
          frame_row = frame_index == 0 ? 0 : overlap;
        }
        // A wider frame is cut to the picture's width; a narrower one is padded with transparent
        // pixels by the fill below, which also clears what the previous row left in the shared
        // buffer.
        const std::size_t copied = std::size_t{std::min(frame->width(), width)} * 4;
        std::memcpy(row.data(), frame->data() + std::size_t{frame_row} * frame->width() * 4, copied);
        std::fill(row.begin() + static_cast<std::ptrdiff_t>(copied), row.end(), 0);
        ++frame_row;
        return row.data();
      });
  // The spool's own error is the cause when a read failed; the PNG writer would only know that it
  // got no row.
  if (!written && !read_error.empty()) return failure(read_error);
  return written;
}

}  // namespace

base::Result<records::CaptureResult, std::string> auto_scroll_capture(Environment& env,
                                                                      platform::PointerSimulator& pointer,
                                                                      const records::ScrollCaptureConfig& config) {
  MQ_INFO(kTarget, "[Capture] auto_scroll_capture: {}", config.debug_string());
  double scale = 1;
  std::int32_t ox = 0;
  std::int32_t oy = 0;
  // Without a session the region is taken at scale 1, relative to a monitor at (0, 0) or else the
  // primary one.
  if (const auto session = env.session.get()) {
    scale = session->scale;
    ox = session->x;
    oy = session->y;
  }
  if (env.app.windows.exists(kCaptureLabel)) {
    hide_capture_window(env);
    MQ_INFO(kTarget, "[Capture] Auto scroll: capture window hidden");
  }
  env.clock.sleep_for(100ms);
  env.focus.restore_focus();
  env.clock.sleep_for(300ms);

  MQ_TRY(const screen_grabber::MonitorGeometry monitor, find_monitor(env.grabber, ox, oy));
  const records::Region& region = config.region;
  // The centre in physical pixels on the monitor: the wheel turns under it.
  const double centre_x = monitor.x + scale * (region.x + 0.5 * region.width);
  const double centre_y = monitor.y + scale * (region.y + 0.5 * region.height);
  // A failed move is only logged, and the capture goes on with the pointer where it is.
  if (auto moved = pointer.move_to(to_i32(centre_x), to_i32(centre_y)); !moved) {
    MQ_DEBUG(kTarget, "[Capture] Auto scroll: pointer move failed: {}", moved.error());
  }
  env.clock.sleep_for(50ms);
  if (config.max_scrolls == 0) return failure("No frames captured");

  const std::uint32_t px = physical(region.x, scale);
  const std::uint32_t py = physical(region.y, scale);
  const std::uint32_t pw = physical(region.width, scale);
  const std::uint32_t ph = physical(region.height, scale);
  // Clamping the origin first keeps the unsigned subtractions below from wrapping. On a monitor
  // 1920 wide, px 1800 with pw 300 leaves a width of 120, and px 2000 gives left 1920 and width 0.
  const std::uint32_t left = std::min(px, monitor.width);
  const std::uint32_t top = std::min(py, monitor.height);
  const std::uint32_t frame_width = std::min(monitor.width - left, pw);
  const std::uint32_t frame_height = std::min(monitor.height - top, ph);
  const std::uint32_t limit = std::min(config.max_scrolls, kFrameLimit);
  const auto delay = std::max(std::chrono::milliseconds(config.scroll_delay), kMinScrollDelay);

  MQ_TRY(const std::filesystem::path folder, captures_dir(env.app));
  // The byte limit is set to the largest value, so the number of frames is the limit that counts.
  auto spooled = FrameSpool::create(folder, {.frames = kFrameLimit, .bytes = UINT64_MAX});
  if (!spooled) return failure("Capture failed: " + spooled.error());
  FrameSpool frames = std::move(spooled).value();
  platform::RgbaImage previous;
  for (std::uint32_t i = 0; i < limit; ++i) {
    platform::RgbaImage frame;
    if (frame_width > 0 && frame_height > 0) {
      // The sum is made in double so that a negative monitor origin does not wrap when added to an
      // unsigned offset: -1920 + 100 gives -1820.
      auto grabbed = env.grabber.capture_area(
          {to_i32(static_cast<double>(monitor.x) + left), to_i32(static_cast<double>(monitor.y) + top), frame_width,
           frame_height});
      if (!grabbed) return failure("Capture failed: " + grabbed.error());
      frame = std::move(grabbed).value();
    }
    // The first frame has nothing to be compared with. The matching frame is dropped, not stored,
    // so the bottom does not appear twice.
    if (i > 0 && similarity(previous, frame) >= kSimilarEnough) {
      MQ_INFO(kTarget, "[Capture] Auto scroll: reached bottom at frame {}", i);
      break;
    }
    if (frame.byte_size() > 0) {
      auto stored = frames.append(FrameSpool::pack(frame));
      if (!stored) return failure("Capture failed: " + stored.error());
    }
    // An empty frame adds no rows; it still counts as taken.
    MQ_DEBUG(kTarget, "[Capture] Auto scroll: captured frame {}", i + 1);
    // This has to follow the comparison and pack(), which still read `frame`.
    previous = std::move(frame);
    // No scrolling after the last frame, since nothing would be grabbed afterwards.
    if (i + 1 < limit) {
      for (int event = 0; event < kWheelEvents; ++event) {
        (void)pointer.turn_wheel(kNotchesPerEvent);
        env.clock.sleep_for(20ms);
      }
      env.clock.sleep_for(delay);
    }
  }
  MQ_INFO(kTarget, "[Capture] Auto scroll: captured {} frames", frames.size());

  const auto overlap = to_u32(kOverlap * ph);
  const std::uint32_t width = frames.size() > 0 ? frames.frame_size(0).width : 0;
  std::uint64_t height = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::uint32_t h = frames.frame_size(i).height;
    // Has to agree with the rows write_stitched hands out. A region 800 pixels high has an overlap
    // of 120, so three full frames give 800 + 680 + 680 = 2160.
    height += i == 0 ? h : (h > overlap ? h - overlap : 0);
  }
  const std::filesystem::path path = folder / fmt::format("scroll_{}.png", env.unix_millis());
  platform::posix::UniqueFd file(::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644));
  if (file.get() < 0) return failure(fmt::format("Failed to save: {}", std::strerror(errno)));
  const auto stitched_height = to_u32(static_cast<double>(height));
  auto saved = write_stitched(file.get(), frames, width, stitched_height, overlap);
  // The file is closed here only after a good write, to catch late errors; otherwise UniqueFd
  // closes it on return.
  if (saved && ::close(file.release()) != 0) saved = failure(std::strerror(errno));
  if (!saved) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);  // no half-written picture left behind
    return failure("Failed to save: " + saved.error());
  }
  const std::string text = paths::path_text(path);
  MQ_INFO(kTarget, "[Capture] Auto scroll saved: {}x{} to {}", width, stitched_height, text);
  return records::CaptureResult{width, stitched_height, text};
}

}  // namespace mq::capture
